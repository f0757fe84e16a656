#include "capture_report.hpp"

namespace quarn::app {

std::string_view capture_method_name(store::CaptureMethod method) {
  switch (method) {
    case store::CaptureMethod::Uia:
      return "Uia";
    case store::CaptureMethod::Ocr:
      return "Ocr";
    case store::CaptureMethod::Selection:
      return "Selection";
  }
  return "Uia";
}

std::string joined_trace(const std::vector<std::string>& steps) {
  std::string out;
  for (const auto& step : steps) {
    if (!out.empty()) out += " · ";
    out += step;
  }
  return out;
}

}  // namespace quarn::app
