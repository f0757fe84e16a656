// The toast: a one-line message shown for 1.6 s in the borderless "toast"
// window, just below a point. Each toast takes the next sequence number;
// its hide task hides the window only when no newer toast was shown since.

#include <chrono>
#include <cmath>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {
namespace {

constexpr const char* kToastLabel = "toast";

}  // namespace

void PanelFlow::show_toast(const std::string& text, Point point) {
  const auto state = this->state();
  if (!state) return;
  const MonitorGeometry monitor = monitor_geometry_at(*state->platform->windows, point.x, point.y);
  double width = 0.0;
  double height = 0.0;
  {
    std::lock_guard lock(toast_lock_);
    width = toast_.content_width;
    height = toast_.content_height;
  }
  const core::ScreenRect rect = place_toast(point, width, height, monitor);
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(toast_lock_);
    sequence = ++toast_.sequence;
    toast_.rect = rect;
    toast_.scale = monitor.scale;
  }
  state->shell->emit_to(kToastLabel, kToastShow, toast_show_payload(text));
  std::weak_ptr<AppState> weak = state;
  state->shell->post_to_ui([self = shared_from_this(), weak, rect, scale = monitor.scale] {
    const auto alive = weak.lock();
    if (!alive) return;
    self->set_window_bounds(kToastLabel, rect, scale);
    if (alive->shell->has_window(kToastLabel)) (void)alive->shell->show_window(kToastLabel);
  });
  state->runtime->spawn([self = shared_from_this(), sequence]() -> Task<void> {
    co_await self->toast_hide_task(sequence);
  });
}

Task<void> PanelFlow::toast_hide_task(std::uint64_t sequence) {
  {
    const auto state = this->state();
    if (!state) co_return;
    co_await state->runtime->clock().sleep(std::chrono::milliseconds(kToastMs));
  }
  const auto state = this->state();
  if (!state) co_return;
  {
    std::lock_guard lock(toast_lock_);
    if (toast_.sequence != sequence) co_return;  // a newer toast owns the window
  }
  std::weak_ptr<AppState> weak = state;
  state->shell->post_to_ui([weak] {
    const auto alive = weak.lock();
    if (alive && alive->shell->has_window(kToastLabel)) {
      (void)alive->shell->hide_window(kToastLabel);
    }
  });
}

void PanelFlow::set_toast_content_size(double width, double height) {
  const auto state = this->state();
  if (!state) return;
  core::ScreenRect rect;
  {
    std::lock_guard lock(toast_lock_);
    toast_.content_width = width;
    toast_.content_height = height;
    toast_.rect.width = std::ceil(width * toast_.scale);
    toast_.rect.height = std::ceil(height * toast_.scale);
    rect = toast_.rect;
  }
  set_window_rect(*state->platform, *state->shell, kToastLabel, rect);
}

ToastState PanelFlow::toast_state() const {
  std::lock_guard lock(toast_lock_);
  return toast_;
}

}  // namespace quarn::app
