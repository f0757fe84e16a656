#pragma once
// The program's flow: the Flow the commands, the tray, the link handler and
// start-up call, put together from the panel half (flow/panel), the trigger
// half (flow/trigger) and the settings, pause, shortcut and platform
// services. It hands each panel operation to the panel half and each overlay
// and screen-translation operation to the trigger half, which is set after
// construction since it is built over this flow.
//
// Threads: as Flow.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/flow_seams.hpp"

namespace quarn::app {

struct AppState;

class ProgramFlow final : public Flow {
 public:
  // The state must outlive every call; the flow keeps a weak reference (the
  // state owns the flow).
  ProgramFlow(const std::shared_ptr<AppState>& state, std::shared_ptr<PanelFlow> panel);

  // The trigger half; until it is set, its operations do nothing.
  void set_trigger(std::shared_ptr<TriggerFlow> trigger);
  // What refresh_tray runs (start-up owns the tray); nothing until set.
  void set_tray_refresher(std::function<void()> refresh);

  // Settings, pause, shortcuts and platform services.
  bool is_paused() override;
  void apply_settings(const std::optional<core::Settings>& previous) override;
  void set_paused_until(bool paused, std::int64_t until_ms) override;
  HotkeyStatuses hotkey_statuses() override;
  void set_hotkey_recording(bool recording) override;
  Result<void, std::string> record_hotkey(const std::string& chord) override;
  std::vector<std::string> installed_ocr_languages() override;
  void refresh_ocr_languages() override;
  void refresh_tray() override;
  void speak_aloud(const std::string& text, const std::string& language) override;
  ThemePreferences theme_preferences() override;
  Result<void, std::string> open_external_url(const std::string& url) override;
  void apply_launch_at_login(bool enabled) override;

  // The panel half's operations.
  void show_capture(Capture capture) override { panel_->show_capture(std::move(capture)); }
  void panel_moved(Point position) override { panel_->panel_moved(position); }
  void hide_panel() override { panel_->hide_panel(); }
  void escape_panel() override { panel_->escape_panel(); }
  void close_drawer() override { panel_->close_drawer(); }
  std::optional<PanelGeometry> panel_geometry() override { return panel_->panel_geometry(); }
  void retry_lookup(bool flip) override { panel_->retry_lookup(flip); }
  void request_explanation(std::uint64_t generation, bool regenerate) override {
    panel_->request_explanation(generation, regenerate);
  }
  void save_current_term() override { panel_->save_current_term(); }
  void mark_copied() override { panel_->mark_copied(); }
  std::optional<core::PanelView> panel_view() override { return panel_->panel_view(); }
  std::optional<std::uint64_t> panel_generation() override { return panel_->panel_generation(); }
  void pin_panel(bool pinned) override { panel_->pin_panel(pinned); }
  void toggle_original() override { panel_->toggle_original(); }
  void show_context_translation() override { panel_->show_context_translation(); }
  std::optional<std::uint64_t> open_drawer() override { return panel_->open_drawer(); }
  std::optional<std::uint64_t> explanation_to_regenerate() override {
    return panel_->explanation_to_regenerate();
  }
  std::optional<KeyTermToSave> key_term_to_save(const std::string& term) override {
    return panel_->key_term_to_save(term);
  }
  void mark_term_saved(std::uint64_t generation, const std::string& term) override {
    panel_->mark_term_saved(generation, term);
  }
  void show_save_failure(std::uint64_t generation, const std::string& message) override {
    panel_->show_save_failure(generation, message);
  }
  std::optional<SpeechText> panel_speech() override { return panel_->panel_speech(); }
  std::optional<std::string> panel_copy_text() override { return panel_->panel_copy_text(); }
  std::optional<std::string> explanation_copy_text() override {
    return panel_->explanation_copy_text();
  }
  void set_panel_content_height(double height) override {
    panel_->set_panel_content_height(height);
  }
  void ask_follow_up(const std::string& question) override { panel_->ask_follow_up(question); }
  std::optional<core::LookupError> panel_failure(bool drawer) override {
    return panel_->panel_failure(drawer);
  }
  void show_toast(const std::string& text, Point point) override {
    panel_->show_toast(text, point);
  }
  void set_toast_content_size(double width, double height) override {
    panel_->set_toast_content_size(width, height);
  }
  void toast_shown() override { panel_->toast_shown(); }

  // The trigger half's operations.
  void show_overlay(Point point, bool by_hold, OverlayMode mode) override;
  void cancel_overlay() override;
  void complete_area_selection(double x, double y, double width, double height) override;
  void close_screen_translation() override;
  ScreenTranslationTexts screen_translation_texts() override;
  std::optional<ScreenTranslationReplay> screen_translation_replay() override;
  std::optional<std::string> overlay_replay() override;
  void start_selection_lookup(bool refocus) override;

 private:
  std::shared_ptr<AppState> state() const { return state_.lock(); }
  std::shared_ptr<TriggerFlow> trigger() const;

  std::weak_ptr<AppState> state_;
  const std::shared_ptr<PanelFlow> panel_;

  mutable std::mutex links_lock_;
  std::shared_ptr<TriggerFlow> trigger_;  // under links_lock_
  std::function<void()> tray_refresher_;  // under links_lock_
};

}  // namespace quarn::app
