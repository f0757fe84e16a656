#include "quarn/app/flow/panel/panel_render.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include "quarn/app/model/hotkeys.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/input/gesture.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {
namespace {

constexpr const char* kPanelLabel = "panel";

void reapply_bounds_later(const std::shared_ptr<AppState>& state, std::string label,
                          core::ScreenRect rect) {
  std::weak_ptr<AppState> weak = state;
  Runtime* runtime = state->runtime;
  runtime->spawn([runtime, weak, label = std::move(label), rect]() -> Task<void> {
    co_await runtime->clock().sleep(std::chrono::milliseconds(kReapplyBoundsDelayMs));
    const auto alive = weak.lock();
    if (!alive || !alive->shell || !alive->platform) co_return;
    set_window_rect(*alive->platform, *alive->shell, label, rect);
  });
}

// UI thread: the window work of one render, in the order the desktop needs it.
void apply_panel_window_ops(const std::shared_ptr<AppState>& state,
                            const std::shared_ptr<FlowWindows>& windows,
                            const std::optional<WindowBounds>& bounds, bool show, bool hide,
                            Toggle activatable) {
  shell::Shell& shell = *state->shell;
  if (activatable != Toggle::unchanged) windows->set_panel_activatable(activatable == Toggle::on);
  if (bounds) set_window_bounds(state, windows, kPanelLabel, bounds->rect, bounds->scale);
  if (!shell.has_window(kPanelLabel)) return;
  if (show) (void)shell.show_window(kPanelLabel);
  if (hide) (void)shell.hide_window(kPanelLabel);
}

}  // namespace

std::optional<double> FlowWindows::exchange_scale(const std::string& label, double scale) {
  std::lock_guard lock(mutex_);
  auto [slot, inserted] = scales_.try_emplace(label, scale);
  if (inserted) return std::nullopt;
  const double before = slot->second;
  slot->second = scale;
  return before;
}

void set_window_bounds(const std::shared_ptr<AppState>& state,
                       const std::shared_ptr<FlowWindows>& windows, const std::string& label,
                       const core::ScreenRect& rect, double scale) {
  if (state->platform && state->shell) {
    apply_window_rect(*state->platform, *state->shell, label, rect);
  }
  const std::optional<double> before = windows->exchange_scale(label, scale);
  if (before && std::abs(*before - scale) > std::numeric_limits<double>::epsilon()) {
    reapply_bounds_later(state, label, rect);
  }
}

void send_panel_view(AppState& state, const PanelRender& render) {
  if (!render.view) return;
  state.shell->emit_to(kPanelLabel, render.announce ? kPanelShow : kPanelUpdate,
                       panel_model_payload(*render.view));
}

void render_panel(const std::shared_ptr<AppState>& state,
                  const std::shared_ptr<FlowWindows>& windows, const PanelRender& render) {
  send_panel_view(*state, render);
  apply_panel_effects(state, windows, render);
}

void apply_panel_effects(const std::shared_ptr<AppState>& state,
                         const std::shared_ptr<FlowWindows>& windows, const PanelRender& render) {
  shell::Shell& shell = *state->shell;
  if (render.show_window) emit_panel_theme(shell, kPanelLabel, current_theme(*state));
  if (render.bounds || render.show_window || render.hide_window ||
      render.activatable != Toggle::unchanged) {
    std::weak_ptr<AppState> weak = state;
    shell.post_to_ui([weak, windows, bounds = render.bounds, show = render.show_window,
                      hide = render.hide_window, activatable = render.activatable] {
      if (const auto alive = weak.lock()) {
        apply_panel_window_ops(alive, windows, bounds, show, hide, activatable);
      }
    });
  }
  PlatformLayer& layer = *state->platform;
  if (render.pointer_watch != Toggle::unchanged && layer.hook) {
    layer.hook->send(input::HookCommand::set_pointer_watch(render.pointer_watch == Toggle::on));
  }
  if (render.save_hotkey != Toggle::unchanged) {
    set_save_hotkey_registered(layer, render.save_hotkey == Toggle::on);
  }
  if (render.stop_speech && layer.speaker) (void)layer.speaker->stop_speaking();
}

}  // namespace quarn::app
