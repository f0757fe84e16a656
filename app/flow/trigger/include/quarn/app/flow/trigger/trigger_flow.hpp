#pragma once
// The trigger half of the program's flow: the trigger tasks, the area
// overlay and the screen translation behind the TriggerFlow seam, for the
// program's Flow (which forwards its overlay and screen operations here) and
// for the input dispatcher (input_dispatcher.hpp).
//
// Build it with make_trigger_flow and keep it in a shared_ptr: every task it
// spawns holds it. The state, the panel half and the Flow must outlive it.

#include <memory>

#include "quarn/app/flow/trigger/area_overlay.hpp"
#include "quarn/app/flow/trigger/screen_translation.hpp"
#include "quarn/app/flow/trigger/trigger_tasks.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"

namespace quarn::app {

struct AppState;

class ProgramTriggers final : public TriggerFlow,
                              public std::enable_shared_from_this<ProgramTriggers> {
 public:
  ProgramTriggers(AppState& state, PanelPresenter& panel, Flow& flow,
                  std::shared_ptr<DesktopFocus> focus);

  // Opens the overlay: hides the panel (pinned or not) and closes a screen
  // translation first. The caller checks the pause.
  void show_overlay(Point point, bool by_hold, OverlayMode mode) override;
  void cancel_overlay() override;
  // Closes the overlay and looks the area up or translates it.
  void complete_area_selection(double x, double y, double width, double height) override;
  bool overlay_active() override;
  std::optional<std::string> overlay_replay() override;

  void close_screen_translation() override;
  bool screen_translation_open() override;
  ScreenTranslationTexts screen_translation_texts() override;
  std::optional<ScreenTranslationReplay> screen_translation_replay() override;

  // Nothing while paused; else a selection task from the pointer's place.
  void start_selection_lookup(bool refocus) override;

  // For the input dispatcher.
  AreaOverlay& overlay() { return overlay_; }
  ScreenTranslation& screen() { return screen_; }
  TriggerContext context() { return {state_, panel_, flow_, *focus_, turns_}; }
  void spawn_tap_lookup(core::Settings settings, Point point, bool hid_panel, bool closed_screen);
  // Runs the task with this object kept alive until it ends.
  TaskHandle spawn(Task<void> task);

 private:
  AppState& state_;
  PanelPresenter& panel_;
  Flow& flow_;
  std::shared_ptr<DesktopFocus> focus_;
  CaptureTurns turns_;
  AreaOverlay overlay_;
  ScreenTranslation screen_;
};

std::shared_ptr<ProgramTriggers> make_trigger_flow(
    AppState& state, PanelPresenter& panel, Flow& flow,
    std::shared_ptr<DesktopFocus> focus = process_desktop_focus());

}  // namespace quarn::app
