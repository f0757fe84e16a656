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

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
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
  AreaOverlay(AppState& state, PanelPresenter& panel) : state_(state), panel_(panel) {}

  // Opens the overlay on the monitor nearest to `point` (physical pixels;
  // the fallback monitor when none is known), re-initialising it when it is
  // open: stores the state, sends "overlay:show", shows the window and
  // switches the pointer watch on. The caller hides the panel and closes a
  // screen translation first, and checks the pause.
  void show(Point point, bool by_hold, OverlayMode mode);
  // Clears the state and hides the window; the pointer watch goes off unless
  // a panel is shown. Safe when nothing is open.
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

  AppState& state_;
  PanelPresenter& panel_;
  mutable std::mutex mutex_;
  OverlayState overlay_;  // under mutex_
};

}  // namespace quarn::app
