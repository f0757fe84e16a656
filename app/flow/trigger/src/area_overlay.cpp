#include "quarn/app/flow/trigger/area_overlay.hpp"

#include <cmath>
#include <memory>
#include <string>

#include "quarn/app/flow/trigger/trigger_tasks.hpp"
#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/media/capture.hpp"
#include "quarn/shell/shell.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

namespace {

// Places and shows the window, from the UI thread.
void place_and_show(AppState& state, PanelPresenter& panel, const MonitorGeometry& monitor) {
  const std::string label(kOverlayLabel);
  panel.set_window_bounds(label, monitor.bounds, monitor.scale);
  if (!window_handle(*state.platform, label)) return;
  (void)state.shell->show_window(label);
}

media::CaptureRect whole(const core::ScreenRect& bounds) {
  return {static_cast<std::int32_t>(std::lround(bounds.x)),
          static_cast<std::int32_t>(std::lround(bounds.y)),
          static_cast<std::uint32_t>(std::max(0L, std::lround(bounds.width))),
          static_cast<std::uint32_t>(std::max(0L, std::lround(bounds.height)))};
}

// The monitor as the screen shows it: the plain copy alone, since a black
// picture is what the screen shows then, and the window's picture.
Result<std::shared_ptr<const shell::Backdrop>, std::string> monitor_picture(
    media::Screen& screen, const core::ScreenRect& bounds) {
  const media::CaptureRect rect = whole(bounds);
  if (rect.width == 0 || rect.height == 0) return fail(std::string("the monitor has no size"));
  auto copied = screen.copy_screen(rect);
  if (!copied) return fail(copied.error().display());
  auto backdrop = std::make_shared<shell::Backdrop>();
  backdrop->bgra = std::move(copied->data);
  backdrop->width = copied->width;
  backdrop->height = copied->height;
  if (auto checked = shell::check_backdrop(backdrop.get()); !checked) {
    return fail(checked.error().display());
  }
  return std::shared_ptr<const shell::Backdrop>(std::move(backdrop));
}

}  // namespace

std::string_view overlay_hint(OverlayMode mode, bool by_hold) {
  if (mode == OverlayMode::screen) return kScreenHint;
  return by_hold ? kHoldHint : kAreaHint;
}

void AreaOverlay::show(Point point, bool by_hold, OverlayMode mode, bool after_own_windows) {
  const MonitorGeometry monitor = monitor_geometry_at(*state_.platform->windows, point.x, point.y);
  const bool composited = state_.platform->windows->compositing();
  std::uint64_t opening = 0;
  bool keep_picture = false;
  {
    std::lock_guard lock(mutex_);
    keep_picture =
        !composited && overlay_.active && has_picture_ && overlay_.monitor == monitor.bounds;
    overlay_ = OverlayState{monitor.bounds, monitor.scale, true, false, by_hold, mode};
    opening = ++opening_;
    has_picture_ = keep_picture;
    picture_task_.abort();
    picture_task_ = {};
  }
  const bool dark = current_theme(state_).dark;
  state_.shell->emit_to(std::string(kOverlayLabel), kOverlayShow,
                        overlay_show_payload(dark, overlay_hint(mode, by_hold)));
  if (composited || keep_picture) {
    state_.shell->post_to_ui([&state = state_, &panel = panel_, monitor, composited] {
      // A compositor shows the desktop through the window itself.
      if (composited) (void)state.shell->set_window_backdrop(std::string(kOverlayLabel), nullptr);
      place_and_show(state, panel, monitor);
    });
  } else {
    TaskHandle task = spawn_(show_over_picture(monitor, opening, after_own_windows));
    std::lock_guard lock(mutex_);
    if (opening_ == opening) picture_task_ = std::move(task);
  }
  switch_pointer_watch(true);
}

Task<void> AreaOverlay::show_over_picture(MonitorGeometry monitor, std::uint64_t opening,
                                          bool wait) {
  if (wait) co_await state_.runtime->clock().sleep(kWindowGoneDelay);
  if (!still_opening(opening)) co_return;
  // A named job: GCC 12 destroys a closure made inside the co_await twice.
  auto job = [platform = state_.platform, bounds = monitor.bounds] {
    return monitor_picture(*platform->screen, bounds);
  };
  auto taken = co_await state_.runtime->run_blocking(std::move(job));
  std::shared_ptr<const shell::Backdrop> picture;
  if (taken && *taken) {
    picture = std::move(**taken);
  } else {
    log::info("the area overlay shows without a picture of the screen",
              {{"error", taken ? (*taken).error() : taken.error().display()}});
  }
  state_.shell->post_to_ui([this, monitor, opening, picture = std::move(picture)]() mutable {
    if (!still_opening(opening)) return;
    const bool pictured = picture != nullptr;
    (void)state_.shell->set_window_backdrop(std::string(kOverlayLabel), std::move(picture));
    {
      std::lock_guard lock(mutex_);
      has_picture_ = pictured;
    }
    place_and_show(state_, panel_, monitor);
  });
}

bool AreaOverlay::still_opening(std::uint64_t opening) const {
  std::lock_guard lock(mutex_);
  return opening_ == opening && overlay_.active;
}

void AreaOverlay::cancel() {
  {
    std::lock_guard lock(mutex_);
    overlay_ = OverlayState{};
    ++opening_;
    has_picture_ = false;
    picture_task_.abort();
    picture_task_ = {};
  }
  state_.shell->post_to_ui([&state = state_] {
    const std::string label(kOverlayLabel);
    if (!window_handle(*state.platform, label)) return;
    (void)state.shell->hide_window(label);
    // Hidden first, so that the window never shows black in its place.
    (void)state.shell->set_window_backdrop(label, nullptr);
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
