// The panel half's links: to the trigger half and to the tray, and the
// placement of a window by label.

#include "quarn/app/flow/panel/panel_flow.hpp"

#include <utility>

namespace quarn::app {

PanelFlow::PanelFlow(const std::shared_ptr<AppState>& state) : state_(state) {}

PanelFlow::~PanelFlow() = default;

void PanelFlow::set_trigger(std::shared_ptr<TriggerFlow> trigger) {
  std::lock_guard lock(links_lock_);
  trigger_ = std::move(trigger);
}

void PanelFlow::set_tray_refresher(std::function<void()> refresh) {
  std::lock_guard lock(links_lock_);
  tray_refresher_ = std::move(refresh);
}

std::shared_ptr<TriggerFlow> PanelFlow::trigger() const {
  std::lock_guard lock(links_lock_);
  return trigger_;
}

void PanelFlow::refresh_tray() {
  std::function<void()> refresh;
  {
    std::lock_guard lock(links_lock_);
    refresh = tray_refresher_;
  }
  if (refresh) refresh();
}

void PanelFlow::set_window_bounds(const std::string& label, const core::ScreenRect& rect,
                                  double scale) {
  if (const auto state = this->state()) app::set_window_bounds(state, windows_, label, rect, scale);
}

}  // namespace quarn::app
