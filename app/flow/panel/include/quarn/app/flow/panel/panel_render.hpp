#pragma once
// Turning panel changes into effects outside the program's state: the model
// sent to the panel page, the panel window's place, visibility and focus
// behaviour, the input hook's pointer watch, the save shortcut and speech.
//
// The panel operations build a PanelRender under the panel lock and apply it
// with render_panel after releasing it. The page receives its model before
// the window is shown: events go out at once, window work is posted to the
// UI thread in order.
//
// set_window_bounds places any window this flow moves (panel, toast, area
// overlay, screen translation) and places it again 80 ms later when the
// window's monitor scale changed since its last placement, because the
// desktop resizes a window that crosses to a monitor of another scale.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quarn/core/geometry.hpp"
#include "quarn/core/panel_view.hpp"

namespace quarn::app {

struct AppState;

enum class Toggle : std::uint8_t { unchanged, off, on };

inline Toggle toggle_of(bool on) {
  return on ? Toggle::on : Toggle::off;
}

struct WindowBounds {
  core::ScreenRect rect;  // physical pixels
  double scale = 1.0;     // of the monitor the window is placed on
  bool operator==(const WindowBounds&) const = default;
};

struct PanelRender {
  std::optional<WindowBounds> bounds;
  std::optional<core::PanelView> view;
  bool announce = false;     // the view goes out as "panel:show", else "panel:update"
  bool show_window = false;  // without activating it; also sends "panel:theme"
  bool hide_window = false;
  bool stop_speech = false;
  Toggle activatable = Toggle::unchanged;  // whether the window may take the focus
  Toggle pointer_watch = Toggle::unchanged;
  Toggle save_hotkey = Toggle::unchanged;

  // The render of an ordinary change: the view alone, as "panel:update".
  static PanelRender update(core::PanelView view) {
    PanelRender render;
    render.view = std::move(view);
    return render;
  }
};

// The delay before a window is placed again after a change of scale.
inline constexpr std::int64_t kReapplyBoundsDelayMs = 80;

// What the flow keeps of its windows: the monitor scale each label was last
// placed with, and whether the panel window may take the focus.
//
// The desktop shell offers no way to change a shown window's focus
// behaviour; the panel's is kept here for the shell to read.
class FlowWindows {
 public:
  // Stores the scale for the label; gives the one stored before, if any.
  std::optional<double> exchange_scale(const std::string& label, double scale);
  void set_panel_activatable(bool on) { panel_activatable_.store(on); }
  bool panel_activatable() const { return panel_activatable_.load(); }

 private:
  std::mutex mutex_;
  std::map<std::string, double> scales_;  // under mutex_
  std::atomic<bool> panel_activatable_{false};
};

// UI thread. Moves and sizes the window at once and, when its last placement
// had another scale, again kReapplyBoundsDelayMs later.
void set_window_bounds(const std::shared_ptr<AppState>& state,
                       const std::shared_ptr<FlowWindows>& windows, const std::string& label,
                       const core::ScreenRect& rect, double scale);

// Any thread, never under the panel lock. Failures are dropped.
void render_panel(const std::shared_ptr<AppState>& state,
                  const std::shared_ptr<FlowWindows>& windows, const PanelRender& render);

// The two halves of render_panel, for a caller with work to start in
// between: the model sent to the page, then the rest (the theme, the
// window, the input hook, the save shortcut and speech).
void send_panel_view(AppState& state, const PanelRender& render);
void apply_panel_effects(const std::shared_ptr<AppState>& state,
                         const std::shared_ptr<FlowWindows>& windows, const PanelRender& render);

}  // namespace quarn::app
