#pragma once
// How the diagnostic modes (the probe and the smoke test) name a capture in
// their reports.

#include <string>
#include <string_view>
#include <vector>

#include "quarn/store/history.hpp"

namespace quarn::app {

// "Uia", "Ocr" or "Selection".
std::string_view capture_method_name(store::CaptureMethod method);

// The capture's steps on one line, joined by " · ".
std::string joined_trace(const std::vector<std::string>& steps);

}  // namespace quarn::app
