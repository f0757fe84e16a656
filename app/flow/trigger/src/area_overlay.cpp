#include "quarn/app/flow/trigger/area_overlay.hpp"

#include <cmath>
#include <string>

#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

std::string_view overlay_hint(OverlayMode mode, bool by_hold) {
  if (mode == OverlayMode::screen) return kScreenHint;
  return by_hold ? kHoldHint : kAreaHint;
}

void AreaOverlay::show(Point point, bool by_hold, OverlayMode mode) {
  const MonitorGeometry monitor = monitor_geometry_at(*state_.platform->windows, point.x, point.y);
  {
    std::lock_guard lock(mutex_);
    overlay_ = OverlayState{monitor.bounds, monitor.scale, true, false, by_hold, mode};
  }
  const bool dark = current_theme(state_).dark;
  state_.shell->emit_to(std::string(kOverlayLabel), kOverlayShow,
                        overlay_show_payload(dark, overlay_hint(mode, by_hold)));
  state_.shell->post_to_ui([&state = state_, &panel = panel_, monitor] {
    const std::string label(kOverlayLabel);
    panel.set_window_bounds(label, monitor.bounds, monitor.scale);
    if (!window_handle(*state.platform, label)) return;
    (void)state.shell->show_window(label);
  });
  switch_pointer_watch(true);
}

void AreaOverlay::cancel() {
  {
    std::lock_guard lock(mutex_);
    overlay_ = OverlayState{};
  }
  state_.shell->post_to_ui([&state = state_] {
    const std::string label(kOverlayLabel);
    if (window_handle(*state.platform, label)) (void)state.shell->hide_window(label);
  });
  if (!panel_.panel_geometry()) switch_pointer_watch(false);
}

std::optional<AreaSelection> AreaOverlay::complete(double x, double y, double width,
                                                   double height) {
  const bool finite =
      std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
  if (!finite || width < kSmallestDrag || height < kSmallestDrag) {
    cancel();
    return std::nullopt;
  }
  OverlayState open;
  {
    std::lock_guard lock(mutex_);
    if (!overlay_.active) return std::nullopt;
    open = overlay_;
  }
  cancel();
  const double s = open.scale;
  return AreaSelection{{open.monitor.x + x * s, open.monitor.y + y * s, width * s, height * s},
                       open.mode};
}

OverlayState AreaOverlay::snapshot() const {
  std::lock_guard lock(mutex_);
  return overlay_;
}

std::optional<std::string> AreaOverlay::replay() const {
  const OverlayState open = snapshot();
  if (!open.active) return std::nullopt;
  return overlay_show_payload(current_theme(state_).dark, overlay_hint(open.mode, open.by_hold));
}

bool AreaOverlay::mark_dragging() {
  std::lock_guard lock(mutex_);
  if (!overlay_.active) return false;
  overlay_.dragging = true;
  return true;
}

void AreaOverlay::switch_pointer_watch(bool on) {
  if (state_.platform->hook) {
    state_.platform->hook->send(input::HookCommand::set_pointer_watch(on));
  }
}

}  // namespace quarn::app
