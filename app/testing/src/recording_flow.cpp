#include "quarn/app/testing/recording_flow.hpp"

#include <fmt/format.h>

#include "quarn/base/json.hpp"

namespace quarn::app::testing {

namespace {

const char* word(bool flag) {
  return flag ? "true" : "false";
}

std::string real(double value) {
  return json::real_text(value);
}

}  // namespace

FlowScript RecordingFlow::script() const {
  std::lock_guard lock(mutex_);
  return script_;
}

std::vector<std::string> RecordingFlow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void RecordingFlow::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
  applied_from_.clear();
}

std::vector<std::optional<core::Settings>> RecordingFlow::applied_from() const {
  std::lock_guard lock(mutex_);
  return applied_from_;
}

void RecordingFlow::record(std::string call) {
  calls_.push_back(std::move(call));
}

bool RecordingFlow::is_paused() {
  std::lock_guard lock(mutex_);
  return script_.paused;
}

void RecordingFlow::apply_settings(const std::optional<core::Settings>& previous) {
  std::lock_guard lock(mutex_);
  record("apply_settings");
  applied_from_.push_back(previous);
}

void RecordingFlow::set_paused_until(bool paused, std::int64_t until_ms) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_paused_until {} {}", word(paused), until_ms));
}

HotkeyStatuses RecordingFlow::hotkey_statuses() {
  std::lock_guard lock(mutex_);
  return script_.hotkeys;
}

void RecordingFlow::set_hotkey_recording(bool recording) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_hotkey_recording {}", word(recording)));
}

Result<void, std::string> RecordingFlow::record_hotkey(const std::string& chord) {
  std::lock_guard lock(mutex_);
  record("record_hotkey " + chord);
  return script_.record_hotkey_result;
}

std::vector<std::string> RecordingFlow::installed_ocr_languages() {
  std::lock_guard lock(mutex_);
  return script_.ocr_languages;
}

void RecordingFlow::refresh_ocr_languages() {
  std::lock_guard lock(mutex_);
  record("refresh_ocr_languages");
}

void RecordingFlow::refresh_tray() {
  std::lock_guard lock(mutex_);
  record("refresh_tray");
}

void RecordingFlow::show_capture(Capture capture) {
  std::lock_guard lock(mutex_);
  record("show_capture " + capture.request.text);
}

void RecordingFlow::panel_moved(Point position) {
  std::lock_guard lock(mutex_);
  record(fmt::format("panel_moved {} {}", real(position.x), real(position.y)));
}

void RecordingFlow::hide_panel() {
  std::lock_guard lock(mutex_);
  record("hide_panel");
  script_.panel.reset();
}

void RecordingFlow::escape_panel() {
  std::lock_guard lock(mutex_);
  record("escape_panel");
}

void RecordingFlow::close_drawer() {
  std::lock_guard lock(mutex_);
  record("close_drawer");
  if (script_.panel) script_.panel->drawer_open = false;
}

std::optional<PanelGeometry> RecordingFlow::panel_geometry() {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return PanelGeometry{};
}

void RecordingFlow::retry_lookup(bool flip) {
  std::lock_guard lock(mutex_);
  record(fmt::format("retry_lookup {}", word(flip)));
}

void RecordingFlow::request_explanation(std::uint64_t generation, bool regenerate) {
  std::lock_guard lock(mutex_);
  record(fmt::format("request_explanation {} {}", generation, word(regenerate)));
}

void RecordingFlow::save_current_term() {
  std::lock_guard lock(mutex_);
  record("save_current_term");
}

void RecordingFlow::mark_copied() {
  std::lock_guard lock(mutex_);
  record("mark_copied");
}

void RecordingFlow::speak_aloud(const std::string& text, const std::string& language) {
  std::lock_guard lock(mutex_);
  record(fmt::format("speak_aloud {} {}", text, language));
}

std::optional<core::PanelView> RecordingFlow::panel_view() {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return script_.panel->view;
}

std::optional<std::uint64_t> RecordingFlow::panel_generation() {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return script_.panel->generation;
}

void RecordingFlow::pin_panel(bool pinned) {
  std::lock_guard lock(mutex_);
  record(fmt::format("pin_panel {}", word(pinned)));
  if (script_.panel) script_.panel->view.pinned = pinned;
}

void RecordingFlow::toggle_original() {
  std::lock_guard lock(mutex_);
  record("toggle_original");
  if (script_.panel) script_.panel->show_original = !script_.panel->show_original;
}

void RecordingFlow::show_context_translation() {
  std::lock_guard lock(mutex_);
  record("show_context_translation");
  if (script_.panel) script_.panel->context_translation_requested = true;
}

std::optional<std::uint64_t> RecordingFlow::open_drawer() {
  std::lock_guard lock(mutex_);
  record("open_drawer");
  if (!script_.panel) return std::nullopt;
  script_.panel->view.pinned = true;
  script_.panel->drawer_open = true;
  script_.panel->drawer_failure.reset();
  return script_.panel->generation;
}

std::optional<std::uint64_t> RecordingFlow::explanation_to_regenerate() {
  std::lock_guard lock(mutex_);
  if (!script_.panel || !script_.panel->drawer_open || script_.panel->explanation_pending) {
    return std::nullopt;
  }
  return script_.panel->generation;
}

std::optional<KeyTermToSave> RecordingFlow::key_term_to_save(const std::string& term) {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  const FakePanel& panel = *script_.panel;
  for (const core::KeyTerm& key_term : panel.key_terms) {
    if (key_term.term == term) {
      return KeyTermToSave{key_term,   panel.source_language, panel.target_language,
                           panel.text, panel.source,          panel.generation};
    }
  }
  return std::nullopt;
}

void RecordingFlow::mark_term_saved(std::uint64_t generation, const std::string& term) {
  std::lock_guard lock(mutex_);
  record(fmt::format("mark_term_saved {} {}", generation, term));
  if (script_.panel && script_.panel->generation == generation) {
    script_.panel->saved_terms.insert(term);
  }
}

void RecordingFlow::show_save_failure(std::uint64_t generation, const std::string& message) {
  std::lock_guard lock(mutex_);
  record(fmt::format("show_save_failure {} {}", generation, message));
}

std::optional<SpeechText> RecordingFlow::panel_speech() {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return script_.panel->speech;
}

std::optional<std::string> RecordingFlow::panel_copy_text() {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return script_.panel->copy_text;
}

std::optional<std::string> RecordingFlow::explanation_copy_text() {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return script_.panel->explanation_text;
}

void RecordingFlow::set_panel_content_height(double height) {
  std::lock_guard lock(mutex_);
  record("set_panel_content_height " + real(height));
  if (script_.panel) script_.panel->content_height = height;
}

void RecordingFlow::ask_follow_up(const std::string& question) {
  std::lock_guard lock(mutex_);
  record("ask_follow_up " + question);
  if (script_.panel) script_.panel->questions.push_back(question);
}

std::optional<core::LookupError> RecordingFlow::panel_failure(bool drawer) {
  std::lock_guard lock(mutex_);
  if (!script_.panel) return std::nullopt;
  return drawer ? script_.panel->drawer_failure : script_.panel->lookup_failure;
}

void RecordingFlow::show_overlay(Point point, bool by_hold, OverlayMode mode) {
  std::lock_guard lock(mutex_);
  record(fmt::format("show_overlay {} {} {} {}", real(point.x), real(point.y), word(by_hold),
                     mode == OverlayMode::area ? "area" : "screen"));
}

void RecordingFlow::cancel_overlay() {
  std::lock_guard lock(mutex_);
  record("cancel_overlay");
}

void RecordingFlow::complete_area_selection(double x, double y, double width, double height) {
  std::lock_guard lock(mutex_);
  record(fmt::format("complete_area_selection {} {} {} {}", real(x), real(y), real(width),
                     real(height)));
}

void RecordingFlow::show_toast(const std::string& text, Point point) {
  std::lock_guard lock(mutex_);
  record(fmt::format("show_toast {} {} {}", text, real(point.x), real(point.y)));
}

void RecordingFlow::close_screen_translation() {
  std::lock_guard lock(mutex_);
  record("close_screen_translation");
}

void RecordingFlow::set_toast_content_size(double width, double height) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_toast_content_size {} {}", real(width), real(height)));
}

void RecordingFlow::toast_shown() {
  std::lock_guard lock(mutex_);
  record("toast_shown");
}

ScreenTranslationTexts RecordingFlow::screen_translation_texts() {
  std::lock_guard lock(mutex_);
  return script_.screen_texts;
}

std::optional<ScreenTranslationReplay> RecordingFlow::screen_translation_replay() {
  std::lock_guard lock(mutex_);
  return script_.screen_replay;
}

std::optional<std::string> RecordingFlow::overlay_replay() {
  std::lock_guard lock(mutex_);
  return script_.overlay_replay;
}

ThemePreferences RecordingFlow::theme_preferences() {
  std::lock_guard lock(mutex_);
  return script_.theme;
}

Result<void, std::string> RecordingFlow::open_external_url(const std::string& url) {
  std::lock_guard lock(mutex_);
  record("open_external_url " + url);
  return script_.open_url_result;
}

void RecordingFlow::apply_launch_at_login(bool enabled) {
  std::lock_guard lock(mutex_);
  record(fmt::format("apply_launch_at_login {}", word(enabled)));
}

void RecordingFlow::start_selection_lookup(bool refocus) {
  std::lock_guard lock(mutex_);
  record(fmt::format("start_selection_lookup {}", word(refocus)));
}

}  // namespace quarn::app::testing
