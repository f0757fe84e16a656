#include "quarn/app/flow/trigger/input_dispatcher.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "quarn/app/flow/trigger/trigger_flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/log.hpp"
#include "quarn/input/window.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {

namespace {

bool inside(const core::ScreenRect& rect, Point point) {
  return rect.x <= point.x && point.x < rect.x + rect.width && rect.y <= point.y &&
         point.y < rect.y + rect.height;
}

// An unpinned panel the point lies outside of.
bool outside_unpinned_panel(const std::optional<PanelGeometry>& panel, Point point) {
  return panel && !panel->pinned && !inside(panel->window, point);
}

Point pointer_position(PlatformLayer& platform) {
  const input::Point pointer = input::cursor_position(*platform.windows).value_or(input::Point{});
  return {pointer.x, pointer.y};
}

// Every tap ends in a log line that names its outcome: ignored here with
// the reason, or "tap" and then what its capture came to (trigger_tasks.cpp).
void on_tap(ProgramTriggers& triggers, Point point) {
  TriggerContext context = triggers.context();
  if (triggers.overlay_active()) {
    log::info("tap ignored: the area overlay is open");
    return;
  }
  core::Settings settings = current_settings(context.state);
  const bool paused = context.flow.is_paused();
  if (paused || !settings.gestures.hover_enabled) {
    log::info("tap ignored", {{"paused", paused}, {"hover", settings.gestures.hover_enabled}});
    return;
  }
  const std::optional<PanelGeometry> panel = context.panel.panel_geometry();
  if (panel && inside(panel->window, point)) {
    // The tap reads nothing of the panel. A pinned panel stays, as the user
    // asked; an unpinned one goes, so that a panel the user took for gone
    // (or cannot see) never keeps the words under it from being tapped.
    log::info("tap ignored: over the panel", {{"closed", !panel->pinned}});
    if (!panel->pinned) context.panel.hide_panel();
    return;
  }
  log::info("tap");
  const bool closed_screen = triggers.screen_translation_open();
  if (closed_screen) triggers.close_screen_translation();
  const bool hid_panel = panel && !panel->pinned;
  if (hid_panel) context.panel.hide_panel();
  triggers.spawn_tap_lookup(std::move(settings), point, hid_panel, closed_screen);
}

void on_hold(ProgramTriggers& triggers, Point point) {
  TriggerContext context = triggers.context();
  const bool enabled = current_settings(context.state).gestures.area_hold_enabled;
  if (enabled && !context.flow.is_paused()) triggers.show_overlay(point, true, OverlayMode::area);
}

void on_hold_released(ProgramTriggers& triggers) {
  const OverlayState overlay = triggers.overlay().snapshot();
  // A drag that has begun goes on after the key is released.
  if (overlay.active && overlay.by_hold && !overlay.dragging) triggers.cancel_overlay();
}

// Hides a panel opened by a tap once the pointer has moved well away from
// the word it explains.
void on_pointer_moved(ProgramTriggers& triggers, Point point) {
  PanelPresenter& presenter = triggers.context().panel;
  const std::optional<PanelGeometry> panel = presenter.panel_geometry();
  if (!panel || !panel->tap || panel->pinned) return;
  const double s = panel->scale;
  const double m = kHoverMargin * s;
  const core::ScreenRect& w = panel->window;
  const core::ScreenRect near_panel{w.x - m, w.y - m, std::max(0.0, w.width + 2 * m),
                                    std::max(0.0, w.height + 2 * m)};
  if (inside(near_panel, point)) return;
  const double cx = panel->anchor.x + panel->anchor.width * 0.5;
  const double cy = panel->anchor.y + panel->anchor.height * 0.5;
  const double distance = std::hypot(point.x - cx, point.y - cy) / s;
  if (distance > kHoverHideDistance) presenter.hide_panel();
}

void on_pointer_down(ProgramTriggers& triggers, Point point) {
  if (triggers.overlay().mark_dragging()) return;  // the click belongs to the overlay
  PanelPresenter& presenter = triggers.context().panel;
  if (outside_unpinned_panel(presenter.panel_geometry(), point)) presenter.hide_panel();
}

void on_wheel(ProgramTriggers& triggers, Point point) {
  PanelPresenter& presenter = triggers.context().panel;
  if (outside_unpinned_panel(presenter.panel_geometry(), point)) presenter.hide_panel();
}

void on_escape(ProgramTriggers& triggers) {
  TriggerContext context = triggers.context();
  if (triggers.overlay_active()) {
    triggers.cancel_overlay();
    return;
  }
  if (triggers.screen_translation_open()) {
    triggers.close_screen_translation();
    return;
  }
  if (!context.panel.panel_geometry()) return;
  // The panel page handles its own Escape while its window has the keyboard
  // focus. The desktop's foreground window cannot tell: without a window
  // manager it is the window under the pointer, which may be the panel while
  // the keyboard is elsewhere.
  if (context.state.panel_has_keyboard.load()) {
    log::info("escape left to the panel page");
    return;
  }
  context.panel.escape_panel();
}

void on_foreground_changed(ProgramTriggers& triggers, std::uint64_t window) {
  TriggerContext context = triggers.context();
  PlatformLayer& platform = *context.state.platform;
  const std::uint32_t process = platform.windows->window_process_id(window);
  if (process == 0 || process != context.focus.own_process_id()) {
    context.state.last_foreign_window.exchange(window);
    // The application the user turned to is the one the next tap reads.
    if (process != 0 && platform.uia) platform.uia->warm(process);
  }
  if (window_handle(platform, "panel") == window) return;
  const std::optional<PanelGeometry> panel = context.panel.panel_geometry();
  if (!panel || panel->pinned) return;
  if (!inside(panel->window, pointer_position(platform))) context.panel.hide_panel();
}

void on_hotkey(ProgramTriggers& triggers, HotkeyAction action) {
  TriggerContext context = triggers.context();
  switch (action) {
    case HotkeyAction::Selection:
      triggers.start_selection_lookup(false);
      return;
    case HotkeyAction::Area:
    case HotkeyAction::Screen:
      if (context.flow.is_paused()) return;
      triggers.show_overlay(pointer_position(*context.state.platform), false,
                            action == HotkeyAction::Area ? OverlayMode::area : OverlayMode::screen);
      return;
    case HotkeyAction::Save:
      context.flow.save_current_term();
      return;
  }
}

}  // namespace

void note_window_focus(AppState& state, const std::string& label, const shell::WindowEvent& event) {
  const auto* focus = std::get_if<shell::WindowFocusChanged>(&event);
  if (focus && label == "panel") state.panel_has_keyboard.store(focus->focused);
}

void dispatch_input_event(ProgramTriggers& triggers, const InputEvent& event) {
  const Point point{event.x, event.y};
  switch (event.kind) {
    case InputEventKind::Tap:
      return on_tap(triggers, point);
    case InputEventKind::Hold:
      return on_hold(triggers, point);
    case InputEventKind::HoldReleased:
      return on_hold_released(triggers);
    case InputEventKind::PointerMoved:
      return on_pointer_moved(triggers, point);
    case InputEventKind::PointerDown:
      return on_pointer_down(triggers, point);
    case InputEventKind::Wheel:
      return on_wheel(triggers, point);
    case InputEventKind::Escape:
      return on_escape(triggers);
    case InputEventKind::ForegroundChanged:
      return on_foreground_changed(triggers, event.window);
    case InputEventKind::Hotkey:
      return on_hotkey(triggers, event.action);
  }
}

Task<void> run_input_dispatcher(std::shared_ptr<ProgramTriggers> triggers, InputReceiver receiver) {
  while (std::optional<InputEvent> event = co_await next_input_event(receiver)) {
    dispatch_input_event(*triggers, *event);
  }
}

}  // namespace quarn::app
