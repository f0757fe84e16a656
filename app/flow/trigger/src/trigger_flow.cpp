#include "quarn/app/flow/trigger/trigger_flow.hpp"

#include <utility>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/input/window.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

ProgramTriggers::ProgramTriggers(AppState& state, PanelPresenter& panel, Flow& flow,
                                 std::shared_ptr<DesktopFocus> focus)
    : state_(state),
      panel_(panel),
      flow_(flow),
      focus_(std::move(focus)),
      overlay_(state, panel, [this](Task<void> task) { return spawn(std::move(task)); }),
      screen_(state, panel, [this](Task<void> task) { return spawn(std::move(task)); }) {}

TaskHandle ProgramTriggers::spawn(Task<void> task) {
  return state_.runtime->spawn(
      [self = shared_from_this(), task = std::move(task)]() mutable -> Task<void> {
        co_await std::move(task);
      });
}

void ProgramTriggers::show_overlay(Point point, bool by_hold, OverlayMode mode) {
  // A picture of the screen taken for the overlay must not show them.
  const bool own_windows_shown = panel_.panel_geometry().has_value() || screen_.is_open();
  panel_.hide_panel();
  screen_.close();
  overlay_.show(point, by_hold, mode, own_windows_shown);
}

void ProgramTriggers::cancel_overlay() {
  overlay_.cancel();
}

void ProgramTriggers::complete_area_selection(double x, double y, double width, double height) {
  const std::optional<AreaSelection> selection = overlay_.complete(x, y, width, height);
  if (!selection) return;
  if (selection->mode == OverlayMode::area) {
    spawn(area_lookup_task(context(), turns_.take(), selection->area));
    return;
  }
  const std::uint64_t generation = screen_.begin();
  spawn(screen_.translate(selection->area, generation));
}

bool ProgramTriggers::overlay_active() {
  return overlay_.snapshot().active;
}

std::optional<std::string> ProgramTriggers::overlay_replay() {
  return overlay_.replay();
}

void ProgramTriggers::close_screen_translation() {
  screen_.close();
}

bool ProgramTriggers::screen_translation_open() {
  return screen_.is_open();
}

ScreenTranslationTexts ProgramTriggers::screen_translation_texts() {
  return screen_.texts();
}

std::optional<ScreenTranslationReplay> ProgramTriggers::screen_translation_replay() {
  return screen_.replay();
}

void ProgramTriggers::start_selection_lookup(bool refocus) {
  if (flow_.is_paused()) return;
  const input::Point pointer =
      input::cursor_position(*state_.platform->windows).value_or(input::Point{});
  const std::uint64_t last_foreign = state_.last_foreign_window.load();
  spawn(selection_lookup_task(context(), turns_.take(), {pointer.x, pointer.y}, last_foreign,
                              refocus));
}

void ProgramTriggers::spawn_tap_lookup(core::Settings settings, Point point, bool hid_panel,
                                       bool closed_screen) {
  spawn(tap_lookup_task(context(), turns_.take(), std::move(settings), point, hid_panel,
                        closed_screen));
}

std::shared_ptr<ProgramTriggers> make_trigger_flow(AppState& state, PanelPresenter& panel,
                                                   Flow& flow,
                                                   std::shared_ptr<DesktopFocus> focus) {
  return std::make_shared<ProgramTriggers>(state, panel, flow, std::move(focus));
}

}  // namespace quarn::app
