/*
 * Answers questions about windows and monitors by combining raw facts from a WindowSystem, which
 * is passed into each query, so nothing is kept between calls. Missing facts, null handles and
 * empty areas become an empty result or false instead of an error. Monitor lookups by point and
 * the full-screen test both go through the same monitor conversion.
 */
#include "quarn/input/window.hpp"

#include "quarn/base/utf8.hpp"

namespace quarn::input {
namespace {

constexpr std::string_view kFrameHost = "applicationframehost.exe";
constexpr MonitorId kInvalidMonitor = ~MonitorId{0};

std::optional<std::string> non_blank(std::optional<std::string> text) {
  if (!text || text::is_blank(*text)) return std::nullopt;
  return text;
}

// The first child window that belongs to another (known) process.
std::uint32_t hosted_process(WindowSystem& windows, WindowId frame, std::uint32_t host) {
  for (WindowId child : windows.child_windows(frame)) {
    const std::uint32_t id = windows.window_process_id(child);
    if (id != 0 && id != host) return id;
  }
  return 0;
}

}  // namespace

std::optional<Point> cursor_position(WindowSystem& windows) {
  return windows.cursor_position();
}

std::optional<ScreenRect> window_frame_at_point(WindowSystem& windows, double x, double y) {
  const WindowId window = windows.top_level_window_at(round_point(x, y));
  if (window == 0) return std::nullopt;
  // The visible frame is preferred, with the plain window rectangle as the fallback when there is
  // none.
  auto frame = windows.visible_frame(window);
  if (!frame) frame = windows.window_rect(window);
  if (!frame) return std::nullopt;
  const ScreenRect rect = screen_rect_of(*frame);
  if (!(rect.width > 0.0 && rect.height > 0.0)) return std::nullopt;
  return rect;
}

bool is_full_screen_window(WindowSystem& windows, WindowId window) {
  if (window == 0 || windows.is_desktop_window(window)) return false;
  const auto rect = windows.window_rect(window);
  if (!rect) return false;
  const auto monitor = monitor_info(windows, windows.monitor_of_window(window));
  if (!monitor) return false;
  const ScreenRect covered = screen_rect_of(*rect);
  const ScreenRect& bounds = monitor->bounds;
  // Covering is enough, an exact match is not needed. On a monitor from 0,0 to 1920,1080, a window
  // from -8,-8 to 1928,1088 counts, while one that ends at 1040 does not.
  return covered.left() <= bounds.left() && covered.top() <= bounds.top() &&
         covered.right() >= bounds.right() && covered.bottom() >= bounds.bottom();
}

std::optional<SourceWindow> describe_source_window(WindowSystem& windows, WindowId window) {
  if (window == 0) return std::nullopt;
  std::uint32_t process_id = windows.window_process_id(window);
  if (process_id == 0) return std::nullopt;
  std::optional<std::string> image_path = windows.process_image_path(process_id);

  const auto file_name = image_path ? file_name_of(*image_path) : std::nullopt;
  // The frame host owns the outer window on behalf of another process. Id and path are replaced
  // together, so the names below describe the hosted program, while the handle and title stay
  // those of the outer window.
  if (file_name && text::ascii_equal_ignore_case(*file_name, kFrameHost)) {
    if (std::uint32_t hosted = hosted_process(windows, window, process_id); hosted != 0) {
      process_id = hosted;
      image_path = windows.process_image_path(hosted);
    }
  }

  SourceWindow source;
  source.hwnd = window;
  source.process_id = process_id;
  if (image_path) {
    source.exe_name = file_name_of(*image_path);
    source.display_name = non_blank(windows.product_name(*image_path, window));
  }
  source.title = non_blank(windows.window_title(window));
  return source;
}

std::optional<MonitorInfo> monitor_info(WindowSystem& windows, MonitorId monitor) {
  if (monitor == 0 || monitor == kInvalidMonitor) return std::nullopt;
  const auto facts = windows.monitor_facts(monitor);
  if (!facts) return std::nullopt;
  // 96 DPI is a scale of 1, so 144 gives 1.5; an unknown or zero DPI is taken as 1.
  const double scale = facts->dpi && *facts->dpi != 0 ? *facts->dpi / 96.0 : 1.0;
  return MonitorInfo{
      .handle = monitor,
      .bounds = screen_rect_of(facts->bounds),
      .work_area = screen_rect_of(facts->work_area),
      .scale = scale,
      .primary = facts->primary,
  };
}

std::optional<MonitorInfo> monitor_at_point(WindowSystem& windows, double x, double y) {
  return monitor_info(windows, windows.monitor_at(round_point(x, y)));
}

std::optional<std::string> file_name_of(std::string_view path) {
  // Both separators count: "C:\a/b.exe" gives "b.exe", and a path that ends in a separator gives
  // none.
  const std::size_t slash = path.find_last_of("\\/");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace quarn::input
