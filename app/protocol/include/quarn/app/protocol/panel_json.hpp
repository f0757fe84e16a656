#pragma once
// The JSON form of the panel view, the model the panel page renders from
// "panel:show" and "panel:update", and of the failure payload it carries
// (also sent alone inside "screen:failed").
//
// Event payloads list the keys of every object in ascending byte order, as
// an in-memory JSON value would; these writers produce that text in one pass
// without building the value. Absent values are null, reals keep a fraction
// (380.0) and are null when not finite, counts are plain integers.

#include <string>

#include <nlohmann/json.hpp>

#include "quarn/base/json.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/core/present.hpp"

namespace quarn::app {

// The panel view as JSON text, keys sorted.
std::string panel_view_json(const core::PanelView& view);
// The same as a value.
nlohmann::json panel_view_to_json(const core::PanelView& view);
// Appends the view to a writer (for payloads that wrap it).
void write_panel_view(::quarn::json::Writer& out, const core::PanelView& view);

// {action, message, retryable, upgradeUrl}.
std::string error_payload_json(const core::ErrorPayload& payload);
nlohmann::json error_payload_to_json(const core::ErrorPayload& payload);
void write_error_payload(::quarn::json::Writer& out, const core::ErrorPayload& payload);

}  // namespace quarn::app
