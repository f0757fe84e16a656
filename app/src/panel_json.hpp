#pragma once
// The panel view as the panel page receives it in "panel:show" and
// "panel:update": keys sorted, absent values null, reals with a fraction.
// Serves the program's flow until the pages' payload writers are built.

#include <nlohmann/json.hpp>

#include "quarn/core/panel_view.hpp"

namespace quarn::app {

nlohmann::json panel_view_json(const core::PanelView& view);

}  // namespace quarn::app
