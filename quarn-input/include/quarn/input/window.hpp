#pragma once
// Facts about the desktop: where the pointer is, the top-level window under a
// point and its visible frame, which application owns the foreground window
// (executable, product name, title), whether a window fills its monitor, and
// each monitor's geometry and scale. The rules live here, over the small
// `WindowSystem` interface a backend implements; a failed query answers with
// absence or false. Everything may run on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/input/geometry.hpp"

namespace quarn::input {

struct MonitorInfo {
  MonitorId handle = 0;
  ScreenRect bounds{};     // the whole monitor
  ScreenRect work_area{};  // without the task bar and docked bars
  double scale = 1.0;      // effective DPI / 96; 1.0 when unknown
  bool primary = false;
  bool operator==(const MonitorInfo&) const = default;
};

// The application a capture came from. The texts are absent, never empty,
// when they cannot be read or are blank.
struct SourceWindow {
  std::optional<std::string> exe_name{};      // file name of the executable
  std::optional<std::string> display_name{};  // the product's human-readable name
  std::optional<std::string> title{};         // the window title, as read
  WindowId hwnd = 0;
  std::uint32_t process_id = 0;
  bool operator==(const SourceWindow&) const = default;
};

// What a monitor query gives.
struct MonitorFacts {
  IntRect bounds{};
  IntRect work_area{};
  std::optional<std::uint32_t> dpi{};  // effective horizontal DPI
  bool primary = false;
};

// The notification state a full-screen test can consult (the Windows
// QUERY_USER_NOTIFICATION_STATE values).
namespace notification_state {
inline constexpr std::uint32_t kNotPresent = 1;
inline constexpr std::uint32_t kBusy = 2;
inline constexpr std::uint32_t kRunningFullScreen = 3;
inline constexpr std::uint32_t kPresentationMode = 4;
inline constexpr std::uint32_t kAcceptsNotifications = 5;
}  // namespace notification_state

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  virtual std::optional<Point> cursor_position() = 0;
  // The window the user works in; 0 for none.
  virtual WindowId foreground_window() = 0;
  // The top-level window under the point; 0 for none.
  virtual WindowId top_level_window_at(IntPoint point) = 0;
  // The window's visible frame (without invisible resize borders); else its rectangle.
  virtual std::optional<IntRect> visible_frame(WindowId window) = 0;
  virtual std::optional<IntRect> window_rect(WindowId window) = 0;
  // The desktop itself (on Windows the classes "Progman" and "WorkerW").
  virtual bool is_desktop_window(WindowId window) = 0;
  // 0 when unknown.
  virtual std::uint32_t window_process_id(WindowId window) = 0;
  // The title as the window holds it, blanks included.
  virtual std::optional<std::string> window_title(WindowId window) = 0;
  virtual std::vector<WindowId> child_windows(WindowId window) = 0;
  // The full path of the process's executable.
  virtual std::optional<std::string> process_image_path(std::uint32_t process_id) = 0;
  // The product name of the application behind the executable (and window).
  virtual std::optional<std::string> product_name(const std::string& image_path,
                                                  WindowId window) = 0;
  // The monitor that holds the point, else the nearest one; 0 when none.
  virtual MonitorId monitor_at(IntPoint point) = 0;
  // The monitor the window is on; 0 when it touches none.
  virtual MonitorId monitor_of_window(WindowId window) = 0;
  virtual std::optional<MonitorFacts> monitor_facts(MonitorId monitor) = 0;
  // None when the platform cannot tell.
  virtual std::optional<std::uint32_t> user_notification_state() = 0;
  // Whether a compositor draws the desktop: a see-through window then shows
  // what lies below it; without one, its clear pixels show black. It may
  // start or stop while the program runs, so ask each time it matters.
  virtual bool compositing() = 0;
};

std::optional<Point> cursor_position(WindowSystem& windows);

// The visible frame of the top-level window under the point; absent unless
// both its width and height are above 0.
std::optional<ScreenRect> window_frame_at_point(WindowSystem& windows, double x, double y);

// The window covers its monitor's whole bounds and is not the desktop.
bool is_full_screen_window(WindowSystem& windows, WindowId window);

// The application behind a window. A window of the application frame host
// ("applicationframehost.exe") is described by the hosted application's
// process (its first child window of another process), with the frame's title.
std::optional<SourceWindow> describe_source_window(WindowSystem& windows, WindowId window);

// A null (0) or invalid (all bits set) handle gives none.
std::optional<MonitorInfo> monitor_info(WindowSystem& windows, MonitorId monitor);
std::optional<MonitorInfo> monitor_at_point(WindowSystem& windows, double x, double y);

// The last path component (split at "\" and "/"); none when there is none.
std::optional<std::string> file_name_of(std::string_view path);

}  // namespace quarn::input
