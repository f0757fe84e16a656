#pragma once
// The area overlay: the transparent window "overlay" stretched over the
// whole monitor under a point, on which the user drags a rectangle. Its page
// reports the drag (overlay_complete) or gives up (overlay_cancel). A drag
// in area mode is looked up in the panel; in screen mode it is translated in
// place.
//
// The overlay's state lives under its own lock, held only to copy fields in
// or out, never across an event, a window operation, a hook command or a
// spawn, and never together with another lock. The window is touched only
// by closures posted to the UI thread.
//
// Where no compositor runs, a see-through window shows black, so the overlay
// is drawn over a picture of its monitor taken just before it shows (the
// window's backdrop): the user sees the screen under the veil as with one.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/geometry.hpp"

namespace quarn::app {

struct AppState;

inline constexpr std::string_view kOverlayLabel = "overlay";

// The page's hint, by the mode and how the overlay was opened.
inline constexpr std::string_view kScreenHint = "Drag over what to translate · Esc to cancel";
inline constexpr std::string_view kHoldHint =
    "Drag to select text · Esc to cancel · A quick tap of Ctrl looks up a word";
inline constexpr std::string_view kAreaHint = "Drag to select text · Esc to cancel";

// Drags narrower or lower than this many logical pixels are not captured.
inline constexpr double kSmallestDrag = 6.0;

struct OverlayState {
  core::ScreenRect monitor;  // the overlay's monitor bounds, physical pixels
  double scale = 0.0;        // that monitor's scale
  bool active = false;       // an overlay is open
  bool dragging = false;     // a button went down while it was open
  bool by_hold = false;      // opened by holding the trigger key
  OverlayMode mode = OverlayMode::area;
  bool operator==(const OverlayState&) const = default;
};

std::string_view overlay_hint(OverlayMode mode, bool by_hold);

// A finished drag: the area in physical pixels and what it is for.
struct AreaSelection {
  core::ScreenRect area;
  OverlayMode mode = OverlayMode::area;
  bool operator==(const AreaSelection&) const = default;
};

class AreaOverlay {
 public:
  using Spawner = std::function<TaskHandle(Task<void>)>;

  AreaOverlay(AppState& state, PanelPresenter& panel, Spawner spawn)
      : state_(state), panel_(panel), spawn_(std::move(spawn)) {}

  // Opens the overlay on the monitor nearest to `point` (physical pixels;
  // the fallback monitor when none is known), re-initialising it when it is
  // open: stores the state, sends "overlay:show", shows the window and
  // switches the pointer watch on. The caller hides the panel and closes a
  // screen translation first, and checks the pause; `after_own_windows`
  // says that one of them was shown.
  //
  // Without a compositor the window shows over a picture of the monitor:
  // taken first (after kWindowGoneDelay when `after_own_windows`, so that
  // the picture has them gone), then the window is shown unless the overlay
  // was cancelled or opened again meanwhile. Opened again on the same
  // monitor while open, it keeps the picture it has. A picture that cannot
  // be taken is logged, and the window shows without one.
  void show(Point point, bool by_hold, OverlayMode mode, bool after_own_windows = false);
  // Clears the state and hides the window, and lets its picture go; the
  // pointer watch goes off unless a panel is shown. Safe when nothing is
  // open.
  void cancel();
  // The page's drag, in logical pixels relative to the overlay: closes the
  // overlay and gives the area to capture, or none (a drag under 6 x 6 or
  // not finite, or no overlay open any more).
  std::optional<AreaSelection> complete(double x, double y, double width, double height);

  OverlayState snapshot() const;
  // What "overlay:show" told the page of the open overlay, with the theme
  // as it is now; none while none is open.
  std::optional<std::string> replay() const;
  // Marks a click on the open overlay; false when none is open.
  bool mark_dragging();

 private:
  void switch_pointer_watch(bool on);
  Task<void> show_over_picture(MonitorGeometry monitor, std::uint64_t opening, bool wait);
  bool still_opening(std::uint64_t opening) const;

  AppState& state_;
  PanelPresenter& panel_;
  Spawner spawn_;
  mutable std::mutex mutex_;
  OverlayState overlay_;       // under mutex_
  std::uint64_t opening_ = 0;  // under mutex_: raised by every show and cancel
  bool has_picture_ = false;   // under mutex_: the window has a picture of overlay_.monitor
  TaskHandle picture_task_;    // under mutex_
};

}  // namespace quarn::app
