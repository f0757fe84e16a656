#include "settings_apply.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/hotkeys.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/input/gesture.hpp"
#include "quarn/input/window.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/shell/shell.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app {
namespace {

std::int64_t now_ms(const AppState& state) {
  return state.runtime->clock().now_unix_millis();
}

bool paused_at(const core::Settings& settings, std::int64_t now) {
  return settings.paused_until.has_value() && now < *settings.paused_until;
}

void configure_hook(PlatformLayer& layer, const core::Settings& settings, bool paused) {
  if (!layer.hook) return;
  layer.hook->send(input::HookCommand::configure(input::gesture_config_from(settings.gestures)));
  layer.hook->send(input::HookCommand::set_enabled(!paused));
}

void register_shortcuts(AppState& state, const core::Settings& settings) {
  const HotkeyStatuses statuses = register_hotkeys(*state.platform, settings.gestures);
  {
    std::lock_guard lock(state.hotkeys_lock);
    state.hotkeys = statuses;
  }
  if (state.flow && state.flow->panel_geometry()) {
    set_save_hotkey_registered(*state.platform, true);
  }
}

// A store error is dropped: the retention is enforced again at the next change.
void enforce_history_retention(AppState& state, core::HistoryRetention retention) {
  if (!state.store) return;
  store::History history(*state.store);
  const auto deleted = retention == core::HistoryRetention::none
                           ? history.clear()
                           : history.purge_expired(retention, now_ms(state));
  if (deleted && *deleted > 0 && state.engine) state.engine->clear_cache();
}

void broadcast_theme(AppState& state, core::Appearance appearance) {
  const ThemePayload theme = resolve_theme(appearance, theme_preferences(*state.platform));
  if (!state.shell) return;
  for (const std::string_view label : kThemedWindows) {
    emit_panel_theme(*state.shell, std::string(label), theme);
  }
}

// A timed pause loaded at start-up still has to end on time.
void resume_pause_timer(const std::shared_ptr<AppState>& state, const core::Settings& settings) {
  if (!settings.paused_until || *settings.paused_until == kPausedUntilResumed) return;
  if (!paused_at(settings, now_ms(*state))) return;
  if (state->pause_end_due.load() == *settings.paused_until) return;
  schedule_pause_end(state, *settings.paused_until);
}

void show_pause_failure(AppState& state, bool pausing) {
  if (!state.flow) return;
  const auto pointer = input::cursor_position(*state.platform->windows).value_or(input::Point{});
  state.flow->show_toast(pausing ? "Couldn't pause: the settings could not be saved"
                                 : "Couldn't resume: the settings could not be saved",
                         Point{pointer.x, pointer.y});
}

}  // namespace

void schedule_pause_end(const std::shared_ptr<AppState>& state, std::int64_t until) {
  state->pause_end_due.store(until);
  const std::int64_t delay = std::max<std::int64_t>(0, until - now_ms(*state));
  Runtime* runtime = state->runtime;
  std::weak_ptr<AppState> weak = state;
  runtime->spawn([runtime, weak, delay]() -> Task<void> {
    Clock& clock = runtime->clock();
    co_await clock.sleep(std::chrono::milliseconds(delay + kPauseEndSlackMs));
    const auto alive = weak.lock();
    if (!alive) co_return;
    if (!is_paused(*alive)) apply_settings(alive, std::nullopt);
  });
}

bool is_paused(const AppState& state) {
  std::shared_lock lock(state.settings_lock);
  return paused_at(state.settings, now_ms(state));
}

void apply_settings(const std::shared_ptr<AppState>& state,
                    const std::optional<core::Settings>& previous) {
  const core::Settings settings = current_settings(*state);
  PlatformLayer& layer = *state->platform;
  configure_hook(layer, settings, paused_at(settings, now_ms(*state)));
  layer.desktop_accessibility->keep_on(settings.gestures.hover_enabled);
  {
    std::lock_guard lock(layer.save_chord_lock);
    layer.save_chord = settings.gestures.save_hotkey;
  }
  if (!previous || previous->gestures != settings.gestures) register_shortcuts(*state, settings);
  if (!previous || previous->history_retention != settings.history_retention) {
    enforce_history_retention(*state, settings.history_retention);
  }
  if (previous) {
    if (previous->launch_at_login != settings.launch_at_login) {
      apply_launch_at_login(layer, settings.launch_at_login);
    }
    if (previous->appearance != settings.appearance) broadcast_theme(*state, settings.appearance);
  } else {
    resume_pause_timer(state, settings);
  }
  if (state->flow) state->flow->refresh_tray();
}

void set_paused_until(const std::shared_ptr<AppState>& state, std::optional<std::int64_t> until) {
  std::optional<core::Settings> old;
  std::optional<std::string> failure;
  {
    // Read, save and replace as one commit, so that a settings change made
    // meanwhile by a page is neither lost nor loses the pause.
    std::lock_guard commit(state->settings_commit_lock);
    core::Settings changed = current_settings(*state);
    old = changed;
    changed.paused_until = until;
    if (const auto saved = store::SettingsTable(*state->store).save_settings(changed); saved) {
      std::unique_lock lock(state->settings_lock);
      state->settings = std::move(changed);
    } else {
      failure = saved.error().display();
    }
  }
  if (!failure) {
    apply_settings(state, old);
  } else {
    log::warn("pause not saved: " + *failure);
    show_pause_failure(*state, until.has_value());
  }
  if (!until) return;
  if (state->flow) state->flow->hide_panel();
  if (*until == kPausedUntilResumed) return;
  schedule_pause_end(state, *until);
}

void apply_launch_at_login(PlatformLayer& layer, bool enabled) {
  const auto written =
      layer.desktop->set_autostart(enabled, layer.exe_path, media::AutostartApproval::Restore);
  if (!written) log::warn("launch at login: " + written.error().display());
}

}  // namespace quarn::app
