#pragma once
// A Flow for tests: every operation is recorded as one line ("pin_panel
// true"), and the answers come from what the test put in `script`. The
// panel operations act on `script.panel` the way the real flow acts on its
// session (pinning pins it, opening the drawer opens it, ...), so that a test
// can follow a sequence of commands. Safe from any thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/state.hpp"

namespace quarn::app::testing {

// The shown panel, as far as the commands can see it.
struct FakePanel {
  std::uint64_t generation = 1;
  core::PanelView view;
  bool drawer_open = false;
  bool explanation_pending = false;
  bool show_original = false;
  bool context_translation_requested = false;
  double content_height = 0;
  std::vector<core::KeyTerm> key_terms;
  std::string text = "text";
  std::string source_language = "en";
  std::string target_language = "de";
  store::LookupSource source;
  std::string copy_text;
  std::string explanation_text;
  SpeechText speech{"text", "en"};
  std::optional<core::LookupError> lookup_failure;
  std::optional<core::LookupError> drawer_failure;
  std::set<std::string> saved_terms;
  std::vector<std::string> questions;  // follow-ups asked
};

struct FlowScript {
  bool paused = false;
  HotkeyStatuses hotkeys;
  Result<void, std::string> record_hotkey_result;
  std::vector<std::string> ocr_languages;
  std::optional<FakePanel> panel;  // none: no panel is up
  ScreenTranslationTexts screen_texts;
  std::optional<ScreenTranslationReplay> screen_replay;
  std::optional<std::string> overlay_replay;  // the open overlay's "overlay:show" payload
  ThemePreferences theme;
  Result<void, std::string> open_url_result;
};

class RecordingFlow final : public Flow {
 public:
  // Read and change the script under the flow's lock.
  template <typename Edit>
  void edit(Edit&& change) {
    std::lock_guard lock(mutex_);
    change(script_);
  }
  FlowScript script() const;

  std::vector<std::string> calls() const;
  void clear_calls();
  // The settings each apply_settings call was given as the previous ones.
  std::vector<std::optional<core::Settings>> applied_from() const;

  bool is_paused() override;
  void apply_settings(const std::optional<core::Settings>& previous) override;
  void set_paused_until(bool paused, std::int64_t until_ms) override;
  HotkeyStatuses hotkey_statuses() override;
  void set_hotkey_recording(bool recording) override;
  Result<void, std::string> record_hotkey(const std::string& chord) override;
  std::vector<std::string> installed_ocr_languages() override;
  void refresh_ocr_languages() override;
  void refresh_tray() override;

  void show_capture(Capture capture) override;
  void panel_moved(Point position) override;
  void hide_panel() override;
  void escape_panel() override;
  void close_drawer() override;
  std::optional<PanelGeometry> panel_geometry() override;
  void retry_lookup(bool flip) override;
  void request_explanation(std::uint64_t generation, bool regenerate) override;
  void save_current_term() override;
  void mark_copied() override;
  void speak_aloud(const std::string& text, const std::string& language) override;

  std::optional<core::PanelView> panel_view() override;
  std::optional<std::uint64_t> panel_generation() override;
  void pin_panel(bool pinned) override;
  void toggle_original() override;
  void show_context_translation() override;
  std::optional<std::uint64_t> open_drawer() override;
  std::optional<std::uint64_t> explanation_to_regenerate() override;
  std::optional<KeyTermToSave> key_term_to_save(const std::string& term) override;
  void mark_term_saved(std::uint64_t generation, const std::string& term) override;
  void show_save_failure(std::uint64_t generation, const std::string& message) override;
  std::optional<SpeechText> panel_speech() override;
  std::optional<std::string> panel_copy_text() override;
  std::optional<std::string> explanation_copy_text() override;
  void set_panel_content_height(double height) override;
  void ask_follow_up(const std::string& question) override;
  std::optional<core::LookupError> panel_failure(bool drawer) override;

  void show_overlay(Point point, bool by_hold, OverlayMode mode) override;
  void cancel_overlay() override;
  void complete_area_selection(double x, double y, double width, double height) override;
  void show_toast(const std::string& text, Point point) override;
  void close_screen_translation() override;
  void set_toast_content_size(double width, double height) override;
  void toast_shown() override;
  ScreenTranslationTexts screen_translation_texts() override;
  std::optional<ScreenTranslationReplay> screen_translation_replay() override;
  std::optional<std::string> overlay_replay() override;

  ThemePreferences theme_preferences() override;
  Result<void, std::string> open_external_url(const std::string& url) override;
  void apply_launch_at_login(bool enabled) override;

  void start_selection_lookup(bool refocus) override;

 private:
  void record(std::string call);

  mutable std::mutex mutex_;
  FlowScript script_;
  std::vector<std::string> calls_;
  std::vector<std::optional<core::Settings>> applied_from_;
};

}  // namespace quarn::app::testing
