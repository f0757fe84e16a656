#include "quarn/app/model/capture.hpp"

#include "quarn/input/geometry.hpp"

namespace quarn::app {

CaptureRequest build_capture_request(std::vector<std::string> ocr_languages,
                                     const core::Settings& settings,
                                     std::vector<std::string> reading_languages) {
  return CaptureRequest{std::move(ocr_languages),
                        std::move(reading_languages),
                        {settings.answer_language, settings.second_answer_language}};
}

MonitorGeometry MonitorGeometry::of(const input::MonitorInfo& info) {
  return MonitorGeometry{info.bounds, info.work_area, info.scale};
}

MonitorGeometry monitor_geometry_at(input::WindowSystem& windows, double x, double y) {
  const auto info = input::monitor_at_point(windows, x, y);
  return info ? MonitorGeometry::of(*info) : MonitorGeometry::fallback();
}

lookup::LookupRequest LookupRequest::engine_request() const {
  return lookup::LookupRequest{text, context_sentence, target_language};
}

store::LookupSource lookup_source_from_window(const std::optional<input::SourceWindow>& window) {
  if (!window) return {};
  return store::LookupSource{window->exe_name, window->display_name, window->title, std::nullopt};
}

}  // namespace quarn::app
