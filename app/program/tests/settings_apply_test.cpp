#include "settings_apply.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quarn/app/model/hotkeys.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/flow_fixture.hpp"
#include "quarn/base/log.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/testing/database.hpp"

namespace quarn::app {
namespace {

using input::HookCommand;
using testing::kStartMillis;
using namespace std::chrono_literals;

constexpr std::int64_t kDayMs = 86'400'000;

class SettingsTest : public ::testing::Test {
 protected:
  testing::FlowFixture fixture;

  std::vector<HookCommand> hook_commands() {
    fixture.fake.input.hook->settle();
    return fixture.fake.input.hook->applied_commands();
  }
  std::vector<shell::SentEvent> themes() {
    std::vector<shell::SentEvent> sent;
    for (auto& event : fixture.shell.sent_events()) {
      if (event.event == "panel:theme") sent.push_back(event);
    }
    return sent;
  }
  void record_lookup(const std::string& text, std::int64_t at) {
    core::LookupResult result;
    result.text = text;
    result.source_language = "en";
    result.target_language = "de";
    result.created_at = at;
    store::History history(*fixture.state->store);
    ASSERT_TRUE(history.record(result, store::CaptureMethod::Uia, {}, at).has_value());
  }
  std::size_t history_rows() {
    store::History history(*fixture.state->store);
    return history.recent(100)->size();
  }
  // Applies `changed` over `before` as the settings commands do.
  void change(const core::Settings& before, const core::Settings& changed) {
    fixture.set_settings(changed);
    apply_settings(fixture.state, before);
  }
};

TEST_F(SettingsTest, PausedIsTheEndComparedWithTheClockAtEachQuestion) {
  core::Settings settings;
  EXPECT_FALSE(is_paused(*fixture.state));
  settings.paused_until = kStartMillis;
  fixture.set_settings(settings);
  EXPECT_FALSE(is_paused(*fixture.state));  // an end equal to now has passed
  settings.paused_until = kStartMillis + 1;
  fixture.set_settings(settings);
  EXPECT_TRUE(is_paused(*fixture.state));
  fixture.runtime.advance(1ms);
  EXPECT_FALSE(is_paused(*fixture.state));
}

TEST_F(SettingsTest, AtStartUpTheShortcutsAndRetentionAreAppliedButNotTheThemeOrLogin) {
  record_lookup("old", kStartMillis - 10 * kDayMs);
  record_lookup("new", kStartMillis - kDayMs);
  core::Settings settings;
  settings.history_retention = core::HistoryRetention::days7;
  settings.launch_at_login = true;
  settings.appearance = core::Appearance::dark;
  fixture.set_settings(settings);

  apply_settings(fixture.state, std::nullopt);
  EXPECT_EQ(hook_commands(),
            (std::vector<HookCommand>{HookCommand::configure({}), HookCommand::set_enabled(true)}));
  EXPECT_EQ(fixture.fake.input.hotkeys->registrations().size(), 3u);
  ASSERT_TRUE(fixture.state->hotkeys.has_value());
  EXPECT_TRUE(fixture.state->hotkeys->save.registered);
  EXPECT_EQ(history_rows(), 1u);
  EXPECT_TRUE(themes().empty());
  EXPECT_FALSE(fixture.fake.desktop->autostart.has_value());
  EXPECT_EQ(fixture.flow->tray_refreshes, 1);
}

TEST_F(SettingsTest, EachChangeReappliesWhatDependsOnIt) {
  const core::Settings before;
  apply_settings(fixture.state, std::nullopt);
  const auto commands_at_start = hook_commands().size();
  const HotkeyStatuses sentinel{{"sentinel", false, "untouched"}, {}, {}, {}};

  struct Case {
    const char* name;
    std::function<void(core::Settings&)> edit;
    bool reregistered;
  };
  const Case cases[] = {
      {"the answer language", [](core::Settings& s) { s.answer_language = "fr"; }, false},
      {"nothing at all", [](core::Settings&) {}, false},
      {"the trigger key",
       [](core::Settings& s) { s.gestures.trigger_key = core::TriggerKey::right_ctrl; }, true},
      {"a chord", [](core::Settings& s) { s.gestures.screen_hotkey = "Ctrl+Shift+T"; }, true},
  };
  int refreshes = fixture.flow->tray_refreshes;
  for (const auto& c : cases) {
    fixture.state->hotkeys = sentinel;
    core::Settings changed = before;
    c.edit(changed);
    change(before, changed);
    // The hook is configured and enabled again every time.
    const auto commands = hook_commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[commands.size() - 2],
              HookCommand::configure(input::gesture_config_from(changed.gestures)))
        << c.name;
    EXPECT_EQ(commands.back(), HookCommand::set_enabled(true)) << c.name;
    EXPECT_EQ(fixture.state->hotkeys != sentinel, c.reregistered) << c.name;
    EXPECT_EQ(fixture.flow->tray_refreshes, ++refreshes) << c.name;
  }
  EXPECT_GT(hook_commands().size(), commands_at_start);
  EXPECT_TRUE(themes().empty());
}

TEST_F(SettingsTest, ARetentionChangeDeletesTheHistoryItNoLongerKeeps) {
  core::Settings before;
  apply_settings(fixture.state, std::nullopt);
  record_lookup("eight days", kStartMillis - 8 * kDayMs);
  record_lookup("yesterday", kStartMillis - kDayMs);

  core::Settings week = before;
  week.history_retention = core::HistoryRetention::days7;
  change(before, week);
  EXPECT_EQ(history_rows(), 1u);
  // Unchanged, nothing is deleted.
  record_lookup("nine days", kStartMillis - 9 * kDayMs);
  change(week, week);
  EXPECT_EQ(history_rows(), 2u);

  core::Settings none = week;
  none.history_retention = core::HistoryRetention::none;
  change(week, none);
  EXPECT_EQ(history_rows(), 0u);
}

TEST_F(SettingsTest, LaunchAtLoginAndTheThemeFollowTheirChanges) {
  core::Settings before;
  core::Settings changed = before;
  changed.launch_at_login = true;
  changed.appearance = core::Appearance::system;
  fixture.fake.desktop->light_theme = false;
  fixture.fake.desktop->transparency = false;
  change(before, changed);
  EXPECT_EQ(fixture.fake.desktop->autostart, fixture.fake.system->executable);
  EXPECT_TRUE(themes().empty());  // appearance did not change

  core::Settings light = changed;
  light.appearance = core::Appearance::light;
  change(changed, light);
  const auto sent = themes();
  ASSERT_EQ(sent.size(), 6u);
  const char* labels[] = {"panel", "toast", "overlay", "notebook", "settings", "onboarding"};
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].label, labels[i]);
    EXPECT_EQ(sent[i].payload_json, R"({"dark":false,"reduceTransparency":true})");
  }
  core::Settings system = light;
  system.appearance = core::Appearance::system;
  change(light, system);
  EXPECT_EQ(themes().back().payload_json, R"({"dark":true,"reduceTransparency":true})");

  fixture.fake.desktop->autostart_failure =
      media::SystemError(media::SystemError::NotUnicodePath{});
  core::Settings off = system;
  off.launch_at_login = false;
  log::Capture log;
  change(system, off);
  EXPECT_EQ(log.lines().size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(log.lines().back().ends_with(
      " WARN launch at login: the executable path is not valid Unicode"));
}

TEST_F(SettingsTest, APauseForAnHourEndsOnTimeAndShowsTheNormalTrayAgain) {
  apply_settings(fixture.state, std::nullopt);
  fixture.flow->panel_up = true;
  set_paused_until(fixture.state, kStartMillis + 3'600'000);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(false));
  EXPECT_EQ(fixture.flow->panels_hidden, 1);
  EXPECT_TRUE(is_paused(*fixture.state));
  EXPECT_EQ(store::SettingsTable(*fixture.state->store).load_settings()->paused_until,
            kStartMillis + 3'600'000);
  const int refreshes = fixture.flow->tray_refreshes;

  fixture.runtime.advance(3'600'049ms);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(false));
  EXPECT_EQ(fixture.flow->tray_refreshes, refreshes);
  fixture.runtime.advance(1ms);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(true));
  EXPECT_EQ(fixture.flow->tray_refreshes, refreshes + 1);
}

TEST_F(SettingsTest, PausingUntilResumedStartsNoTaskAndResumingHidesNothing) {
  apply_settings(fixture.state, std::nullopt);
  fixture.flow->panel_up = true;
  set_paused_until(fixture.state, kPausedUntilResumed);
  EXPECT_EQ(fixture.state->settings.paused_until, kPausedUntilResumed);
  EXPECT_EQ(fixture.flow->panels_hidden, 1);
  EXPECT_EQ(fixture.runtime.live_tasks(), 0u);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(false));

  fixture.flow->panel_up = true;
  set_paused_until(fixture.state, std::nullopt);
  EXPECT_FALSE(fixture.state->settings.paused_until.has_value());
  EXPECT_EQ(fixture.flow->panels_hidden, 1);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(true));
}

TEST_F(SettingsTest, AnHoursEndChangesNothingWhileALaterPauseHolds) {
  apply_settings(fixture.state, std::nullopt);
  set_paused_until(fixture.state, kStartMillis + 3'600'000);
  set_paused_until(fixture.state, kPausedUntilResumed);
  const auto commands = hook_commands().size();
  const int refreshes = fixture.flow->tray_refreshes;
  fixture.runtime.advance(3'600'050ms);
  EXPECT_EQ(hook_commands().size(), commands);
  EXPECT_EQ(fixture.flow->tray_refreshes, refreshes);
  EXPECT_TRUE(is_paused(*fixture.state));
}

TEST_F(SettingsTest, ATimedPauseLoadedAtStartUpStillEndsOnTime) {
  core::Settings settings;
  settings.paused_until = kStartMillis + 60'000;
  fixture.set_settings(settings);
  apply_settings(fixture.state, std::nullopt);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(false));
  fixture.runtime.advance(60'050ms);
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(true));
  // Its end applied the settings once, without starting a second task.
  EXPECT_EQ(fixture.runtime.live_tasks(), 0u);
}

TEST_F(SettingsTest, AFailedPauseSaveIsLoggedAndShownAndChangesNothing) {
  apply_settings(fixture.state, std::nullopt);
  ASSERT_TRUE(store::testing::execute(*fixture.state->store, "DROP TABLE settings"));
  log::Capture log;
  fixture.flow->panel_up = true;
  set_paused_until(fixture.state, kPausedUntilResumed);
  EXPECT_FALSE(is_paused(*fixture.state));
  EXPECT_EQ(hook_commands().back(), HookCommand::set_enabled(true));
  EXPECT_EQ(fixture.flow->toasts,
            std::vector<std::string>{"Couldn't pause: the settings could not be saved"});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find(" WARN pause not saved: "), std::string::npos);
  EXPECT_EQ(fixture.flow->panels_hidden, 1);
}

}  // namespace
}  // namespace quarn::app
