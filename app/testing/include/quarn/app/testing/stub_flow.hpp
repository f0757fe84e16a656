#pragma once
// A flow stand-in for the tests of code that calls the Flow but is not the
// flow: it records what is asked of the panel, the toast and the tray, and
// answers the rest with nothing (not paused, no panel, the light theme with
// transparency on).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/state.hpp"

namespace quarn::app::testing {

class StubFlow final : public Flow {
 public:
  bool panel_up = false;
  int panels_hidden = 0;
  int tray_refreshes = 0;
  std::vector<std::string> toasts;

  bool is_paused() override { return false; }
  void apply_settings(const std::optional<core::Settings>&) override {}
  void set_paused_until(bool, std::int64_t) override {}
  HotkeyStatuses hotkey_statuses() override { return {}; }
  void set_hotkey_recording(bool) override {}
  Result<void, std::string> record_hotkey(const std::string&) override { return {}; }
  std::vector<std::string> installed_ocr_languages() override { return {}; }
  void refresh_ocr_languages() override {}
  void refresh_tray() override { ++tray_refreshes; }
  void show_capture(Capture) override {}
  void panel_moved(Point) override {}
  void hide_panel() override {
    ++panels_hidden;
    panel_up = false;
  }
  void escape_panel() override {}
  void close_drawer() override {}
  std::optional<PanelGeometry> panel_geometry() override {
    if (!panel_up) return std::nullopt;
    return PanelGeometry{};
  }
  void retry_lookup(bool) override {}
  void request_explanation(std::uint64_t, bool) override {}
  void save_current_term() override {}
  void mark_copied() override {}
  void speak_aloud(const std::string&, const std::string&) override {}
  void show_overlay(Point, bool, OverlayMode) override {}
  void cancel_overlay() override {}
  void complete_area_selection(double, double, double, double) override {}
  void show_toast(const std::string& text, Point) override { toasts.push_back(text); }
  void close_screen_translation() override {}
  void start_selection_lookup(bool) override {}
  std::optional<core::PanelView> panel_view() override { return std::nullopt; }
  std::optional<std::uint64_t> panel_generation() override { return std::nullopt; }
  void pin_panel(bool) override {}
  void toggle_original() override {}
  void show_context_translation() override {}
  std::optional<std::uint64_t> open_drawer() override { return std::nullopt; }
  std::optional<std::uint64_t> explanation_to_regenerate() override { return std::nullopt; }
  std::optional<KeyTermToSave> key_term_to_save(const std::string&) override {
    return std::nullopt;
  }
  void mark_term_saved(std::uint64_t, const std::string&) override {}
  void show_save_failure(std::uint64_t, const std::string&) override {}
  std::optional<SpeechText> panel_speech() override { return std::nullopt; }
  std::optional<std::string> panel_copy_text() override { return std::nullopt; }
  std::optional<std::string> explanation_copy_text() override { return std::nullopt; }
  void set_panel_content_height(double) override {}
  void ask_follow_up(const std::string&) override {}
  std::optional<core::LookupError> panel_failure(bool) override { return std::nullopt; }
  void set_toast_content_size(double, double) override {}
  void toast_shown() override {}
  ScreenTranslationTexts screen_translation_texts() override { return {}; }
  std::optional<ScreenTranslationReplay> screen_translation_replay() override {
    return std::nullopt;
  }
  std::optional<std::string> overlay_replay() override { return std::nullopt; }
  ThemePreferences theme_preferences() override { return {}; }
  Result<void, std::string> open_external_url(const std::string&) override { return {}; }
  void apply_launch_at_login(bool) override {}
};

}  // namespace quarn::app::testing
