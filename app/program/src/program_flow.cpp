// The program's flow: the settings, pause, shortcut and platform services
// it composes, and the trigger half's operations it hands on.

#include "program_flow.hpp"

#include <utility>

#include "quarn/app/model/hotkeys.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "settings_apply.hpp"

namespace quarn::app {

ProgramFlow::ProgramFlow(const std::shared_ptr<AppState>& state, std::shared_ptr<PanelFlow> panel)
    : state_(state), panel_(std::move(panel)) {}

void ProgramFlow::set_trigger(std::shared_ptr<TriggerFlow> trigger) {
  std::lock_guard lock(links_lock_);
  trigger_ = std::move(trigger);
}

void ProgramFlow::set_tray_refresher(std::function<void()> refresh) {
  std::lock_guard lock(links_lock_);
  tray_refresher_ = std::move(refresh);
}

std::shared_ptr<TriggerFlow> ProgramFlow::trigger() const {
  std::lock_guard lock(links_lock_);
  return trigger_;
}

bool ProgramFlow::is_paused() {
  const auto state = this->state();
  return state && app::is_paused(*state);
}

void ProgramFlow::apply_settings(const std::optional<core::Settings>& previous) {
  if (const auto state = this->state()) app::apply_settings(state, previous);
}

void ProgramFlow::set_paused_until(bool paused, std::int64_t until_ms) {
  const auto state = this->state();
  if (!state) return;
  app::set_paused_until(state, paused ? std::optional<std::int64_t>(until_ms) : std::nullopt);
}

HotkeyStatuses ProgramFlow::hotkey_statuses() {
  const auto state = this->state();
  return state ? app::hotkey_statuses(*state) : HotkeyStatuses{};
}

void ProgramFlow::set_hotkey_recording(bool recording) {
  if (const auto state = this->state()) app::set_hotkey_recording(*state, recording);
}

Result<void, std::string> ProgramFlow::record_hotkey(const std::string& chord) {
  const auto state = this->state();
  if (!state) return {};
  if (std::optional<std::string> refused = app::record_hotkey(*state->platform, chord)) {
    return fail(std::move(*refused));
  }
  return {};
}

std::vector<std::string> ProgramFlow::installed_ocr_languages() {
  const auto state = this->state();
  return state ? app::installed_ocr_languages(*state->platform) : std::vector<std::string>{};
}

void ProgramFlow::refresh_ocr_languages() {
  if (const auto state = this->state()) app::refresh_ocr_languages(*state->platform);
}

void ProgramFlow::refresh_tray() {
  std::function<void()> refresh;
  {
    std::lock_guard lock(links_lock_);
    refresh = tray_refresher_;
  }
  if (refresh) refresh();
}

void ProgramFlow::speak_aloud(const std::string& text, const std::string& language) {
  if (const auto state = this->state()) app::speak_aloud(*state->platform, text, language);
}

ThemePreferences ProgramFlow::theme_preferences() {
  const auto state = this->state();
  return state ? app::theme_preferences(*state->platform) : ThemePreferences{};
}

Result<void, std::string> ProgramFlow::open_external_url(const std::string& url) {
  const auto state = this->state();
  if (!state) return fail(std::string("The program is shutting down"));
  return app::open_external_url(*state->platform, url);
}

void ProgramFlow::apply_launch_at_login(bool enabled) {
  if (const auto state = this->state()) app::apply_launch_at_login(*state->platform, enabled);
}

void ProgramFlow::show_overlay(Point point, bool by_hold, OverlayMode mode) {
  if (const auto trigger = this->trigger()) trigger->show_overlay(point, by_hold, mode);
}

void ProgramFlow::cancel_overlay() {
  if (const auto trigger = this->trigger()) trigger->cancel_overlay();
}

void ProgramFlow::complete_area_selection(double x, double y, double width, double height) {
  if (const auto trigger = this->trigger()) trigger->complete_area_selection(x, y, width, height);
}

void ProgramFlow::close_screen_translation() {
  if (const auto trigger = this->trigger()) trigger->close_screen_translation();
}

ScreenTranslationTexts ProgramFlow::screen_translation_texts() {
  const auto trigger = this->trigger();
  return trigger ? trigger->screen_translation_texts() : ScreenTranslationTexts{};
}

std::optional<ScreenTranslationReplay> ProgramFlow::screen_translation_replay() {
  const auto trigger = this->trigger();
  return trigger ? trigger->screen_translation_replay() : std::nullopt;
}

std::optional<std::string> ProgramFlow::overlay_replay() {
  const auto trigger = this->trigger();
  return trigger ? trigger->overlay_replay() : std::nullopt;
}

void ProgramFlow::start_selection_lookup(bool refocus) {
  if (const auto trigger = this->trigger()) trigger->start_selection_lookup(refocus);
}

}  // namespace quarn::app
