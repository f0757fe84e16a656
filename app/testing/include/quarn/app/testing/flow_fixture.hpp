#pragma once
// The program's state for flow tests: a runtime without worker threads on a
// virtual clock (its tasks run when the test pumps or advances it), the
// headless shell, a real store file in a fresh folder, the platform layer
// started on the fakes, and a flow stand-in that records what the code under
// test asks of the panel, the toast and the tray.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/app/testing/start_time.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "quarn/store/store.hpp"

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
  std::optional<SpeechText> panel_speech() override { return std::nullopt; }
  std::optional<std::string> panel_copy_text() override { return std::nullopt; }
  std::optional<std::string> explanation_copy_text() override { return std::nullopt; }
  void set_panel_content_height(double) override {}
  void ask_follow_up(const std::string&) override {}
  std::optional<core::LookupError> panel_failure(bool) override { return std::nullopt; }
  void set_toast_content_size(double, double) override {}
  ScreenTranslationTexts screen_translation_texts() override { return {}; }
  std::optional<ScreenTranslationReplay> screen_translation_replay() override {
    return std::nullopt;
  }
  ThemePreferences theme_preferences() override { return {}; }
  Result<void, std::string> open_external_url(const std::string&) override { return {}; }
  void apply_launch_at_login(bool) override {}
};

// A folder under the system's temporary folder, removed with its contents.
using ScratchFolder = quarn::testing::TempDir;

inline RuntimeOptions virtual_runtime(std::shared_ptr<VirtualClock> clock) {
  RuntimeOptions options;
  options.worker_threads = 0;
  options.blocking_threads = 4;
  options.clock = std::move(clock);
  return options;
}

class FlowFixture {
 public:
  explicit FlowFixture(FakePlatformOptions options = {})
      : clock(VirtualClock::create(kStartMillis)),
        runtime(virtual_runtime(clock)),
        shell(runtime),
        fake(std::move(options)) {
    auto opened = store::Store::open((folder.path() / "quarn.db").string());
    EXPECT_TRUE(opened.has_value());
    state = std::make_shared<AppState>();
    state->shell = &shell;
    state->runtime = &runtime;
    auto [sender, receiver] = input_event_channel();
    events = std::move(receiver);
    state->platform = fake.start(std::move(sender));
    state->store = opened ? *opened : nullptr;
    state->flow = flow;
  }
  ~FlowFixture() {
    // Tasks that hold the state end before it goes.
    state.reset();
  }

  void set_settings(const core::Settings& settings) {
    std::unique_lock lock(state->settings_lock);
    state->settings = settings;
  }

  ScratchFolder folder;
  std::shared_ptr<VirtualClock> clock;
  Runtime runtime;
  shell::HeadlessShell shell;
  FakePlatform fake;
  std::shared_ptr<StubFlow> flow = std::make_shared<StubFlow>();
  InputReceiver events;  // what the platform's threads sent
  std::shared_ptr<AppState> state;
};

}  // namespace quarn::app::testing
