// The toast: a one-line message shown for 1.6 s in the borderless "toast"
// window, just below a point. Each toast takes the next sequence number and
// is shown once its page has reported the size of its text, so that the
// window appears at its size with the text in it; its 1.6 s start when the
// page says it drew the text in the shown window, so the text shows its
// whole time however long the desktop takes to show the window. A page that
// does not report within 250 ms has its toast shown with the size before,
// and one that does not say it drew the toast within 500 ms of its showing
// has its time start then. The hide task hides the window only when no
// newer toast was shown since.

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
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(toast_lock_);
    sequence = ++toast_.sequence;
    toast_.awaiting = sequence;
    toast_.point = point;
    toast_.monitor = monitor;
  }
  state->shell->emit_to(kToastLabel, kToastShow, toast_show_payload(text));
  state->runtime->spawn([self = shared_from_this(), sequence]() -> Task<void> {
    co_await self->toast_report_wait(sequence);
  });
}

std::optional<core::ScreenRect> PanelFlow::place_awaited_toast(std::uint64_t sequence) {
  if (toast_.awaiting != sequence || sequence == 0) return std::nullopt;
  toast_.awaiting = 0;
  toast_.rect =
      place_toast(toast_.point, toast_.content_width, toast_.content_height, toast_.monitor);
  toast_.scale = toast_.monitor.scale;
  return toast_.rect;
}

void PanelFlow::show_toast_window(const std::shared_ptr<AppState>& state, core::ScreenRect rect,
                                  double scale, std::uint64_t sequence) {
  {
    std::lock_guard lock(toast_lock_);
    toast_.painting = sequence;
  }
  std::weak_ptr<AppState> weak = state;
  state->shell->post_to_ui([self = shared_from_this(), weak, rect, scale] {
    const auto alive = weak.lock();
    if (!alive) return;
    self->set_window_bounds(kToastLabel, rect, scale);
    if (alive->shell->has_window(kToastLabel)) (void)alive->shell->show_window(kToastLabel);
  });
  state->runtime->spawn([self = shared_from_this(), sequence]() -> Task<void> {
    co_await self->toast_paint_wait(sequence);
  });
}

void PanelFlow::toast_shown() {
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(toast_lock_);
    sequence = toast_.painting;
  }
  start_toast_time(sequence);
}

void PanelFlow::start_toast_time(std::uint64_t sequence) {
  const auto state = this->state();
  if (!state) return;
  {
    std::lock_guard lock(toast_lock_);
    if (sequence == 0 || toast_.painting != sequence) return;  // started already
    toast_.painting = 0;
  }
  state->runtime->spawn([self = shared_from_this(), sequence]() -> Task<void> {
    co_await self->toast_hide_task(sequence);
  });
}

Task<void> PanelFlow::toast_paint_wait(std::uint64_t sequence) {
  {
    const auto state = this->state();
    if (!state) co_return;
    co_await state->runtime->clock().sleep(std::chrono::milliseconds(kToastPaintWaitMs));
  }
  start_toast_time(sequence);
}

Task<void> PanelFlow::toast_report_wait(std::uint64_t sequence) {
  {
    const auto state = this->state();
    if (!state) co_return;
    co_await state->runtime->clock().sleep(std::chrono::milliseconds(kToastReportWaitMs));
  }
  const auto state = this->state();
  if (!state) co_return;
  std::optional<core::ScreenRect> rect;
  double scale = 1.0;
  {
    std::lock_guard lock(toast_lock_);
    rect = place_awaited_toast(sequence);
    scale = toast_.scale;
  }
  if (rect) show_toast_window(state, *rect, scale, sequence);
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
  std::optional<core::ScreenRect> placed;
  std::uint64_t sequence = 0;
  double scale = 1.0;
  core::ScreenRect rect;
  {
    std::lock_guard lock(toast_lock_);
    toast_.content_width = width;
    toast_.content_height = height;
    sequence = toast_.awaiting;
    placed = place_awaited_toast(sequence);
    if (!placed) {
      // A toast already shown changes its size in place.
      toast_.rect.width = std::ceil(width * toast_.scale);
      toast_.rect.height = std::ceil(height * toast_.scale);
    }
    rect = toast_.rect;
    scale = toast_.scale;
  }
  if (placed) {
    show_toast_window(state, rect, scale, sequence);
    return;
  }
  set_window_rect(*state->platform, *state->shell, kToastLabel, rect);
}

ToastState PanelFlow::toast_state() const {
  std::lock_guard lock(toast_lock_);
  return toast_;
}

}  // namespace quarn::app
