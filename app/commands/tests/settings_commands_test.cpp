// The settings and onboarding pages' commands: reading the settings view,
// committing changes (saved, replaced, applied, broadcast; nothing lost when
// two commits meet), recording shortcuts, clearing the history, excluding an
// application, and finishing the onboarding.

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/model/settings_commit.hpp"
#include "quarn/base/log.hpp"
#include "quarn/store/history.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The settings view a command answered, parsed.
json view_of(const shell::InvokeAnswer& answer) {
  EXPECT_TRUE(answer.ok()) << answer.rejection();
  return answer.value();
}

TEST(SettingsGet, RefreshesTheRecognitionPacksAndThenTheAccount) {
  AppFixture app;
  app.flow->edit([](auto& script) { script.ocr_languages = {"en-US"}; });
  auto answer = app.invoke_only("settings", "settings_get");
  // The answer comes at once, in the text form: keys in the records' order.
  ASSERT_TRUE(answer.ready());
  EXPECT_TRUE(answer.json().starts_with(R"({"settings":{"answerLanguage":"en",)"));
  EXPECT_EQ(view_of(answer)["ocrPacks"],
            json::parse(R"([{"installed":true,"language":"en","name":"English"}])"));
  EXPECT_THAT(app.flow->calls(), ElementsAre("refresh_ocr_languages"));
  EXPECT_THAT(app.event_names_to("settings"), IsEmpty());
  // Then the refreshed account reaches both pages.
  app.pump();
  EXPECT_THAT(app.account->calls(), ElementsAre("refresh"));
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
  EXPECT_THAT(app.event_names_to("onboarding"), ElementsAre("settings:changed"));
}

TEST(SettingsGet, OnboardingStateAndInternalBuildsRefreshNoAccount) {
  AppFixture app;
  view_of(app.invoke("onboarding", "onboarding_state"));
  EXPECT_THAT(app.flow->calls(), ElementsAre("refresh_ocr_languages"));
  EXPECT_THAT(app.account->calls(), IsEmpty());
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());

  testing::FixtureOptions internal;
  internal.with_account = false;
  AppFixture internal_build(internal);
  const json view = view_of(internal_build.invoke("settings", "settings_get"));
  EXPECT_EQ(view["account"]["state"], "internal");
  EXPECT_THAT(internal_build.shell.sent_events(), IsEmpty());
}

TEST(SettingsSet, MergesOneGestureSavesAppliesAndBroadcasts) {
  AppFixture app;
  const core::Settings before = app.state->settings;
  const json view = view_of(
      app.invoke("settings", "settings_set", {{"patch", {{"gestures", {{"tapMode", "double"}}}}}}));
  core::Settings expected = before;
  expected.gestures.tap_mode = core::TapMode::double_;
  EXPECT_EQ(app.state->settings, expected);
  EXPECT_EQ(app.stored_settings(), expected);
  EXPECT_EQ(view["settings"]["gestures"]["tapMode"], "double");
  EXPECT_EQ(view["settings"]["gestures"]["selectionHotkey"], "Ctrl+Alt+G");
  EXPECT_THAT(app.flow->calls(), ElementsAre("apply_settings"));
  EXPECT_EQ(app.flow->applied_from(), std::vector<std::optional<core::Settings>>{before});
  // Both pages get the view the command answered with, in the value form.
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
  EXPECT_THAT(app.event_names_to("onboarding"), ElementsAre("settings:changed"));
  EXPECT_EQ(app.events_to("settings")[0].second, json({{"view", view}}));
  EXPECT_EQ(app.shell.sent_events()[0].label, "settings");
}

TEST(SettingsSet, AnEmptyPatchStillSavesAndBroadcasts) {
  AppFixture app;
  view_of(app.invoke("settings", "settings_set", {{"patch", json::object()}}));
  EXPECT_EQ(app.stored_settings(), app.state->settings);
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
}

TEST(SettingsSet, RefusesPatchesThePagesDoNotSendAndChangesNothing) {
  struct Case {
    json patch;
    std::string rejection;
  };
  const Case cases[] = {
      {{{"appearance", 3}}, "invalid type: integer `3`, expected"},
      {{{"appearance", "Dark"}}, "unknown variant `Dark`"},
      {json::array(), "invalid type: sequence, expected a map"},
      {"dark", "invalid type: string \"dark\", expected a map"},
      {nullptr, "invalid type: null, expected a map"},
      {{{"serviceUrl", "https://evil.example"}},
       "the setting `serviceUrl` can't be changed from a page"},
      {{{"pausedUntil", 1}}, "the setting `pausedUntil` can't be changed from a page"},
      {{{"onboardingCompleted", true}},
       "the setting `onboardingCompleted` can't be changed from a page"},
      {{{"gestures", {{"saveHotkey", "Ctrl+Alt+G"}}}},
       "the setting `gestures.saveHotkey` can't be changed from a page"},
      {{{"gestures", json::array({true, "single", "ctrl", true, "A", "A", "A", "A"})}},
       "invalid type: sequence, expected a map"},
      {{{"gestures", nullptr}}, "invalid type: null, expected a map"},
      {{{"appearance", "dark"}, {"unknownKey", 1}},
       "the setting `unknownKey` can't be changed from a page"},
  };
  AppFixture app;
  const core::Settings before = app.state->settings;
  for (const Case& c : cases) {
    auto answer = app.invoke("settings", "settings_set", {{"patch", c.patch}});
    EXPECT_THAT(answer.rejection(), HasSubstr(c.rejection)) << c.patch.dump();
  }
  EXPECT_EQ(app.state->settings, before);
  EXPECT_EQ(app.stored_settings(), core::Settings::defaults());  // never saved
  EXPECT_THAT(app.flow->calls(), IsEmpty());
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
}

TEST(SettingsSet, AFailedSaveLeavesTheSettingsAsTheyWere) {
  AppFixture app;
  app.execute("DROP TABLE settings");
  const core::Settings before = app.state->settings;
  auto answer = app.invoke("settings", "settings_set", {{"patch", {{"appearance", "dark"}}}});
  EXPECT_THAT(answer.rejection(), ::testing::StartsWith("database error: "));
  EXPECT_EQ(app.state->settings, before);
  EXPECT_THAT(app.flow->calls(), IsEmpty());
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
}

TEST(SettingsCommit, TwoCommitsAtOnceKeepBothChanges) {
  AppFixture app;
  constexpr int kRounds = 50;
  const auto append = [&](const std::string& prefix) {
    for (int i = 0; i < kRounds; ++i) {
      auto committed = commit_settings(*app.state, [&](const core::Settings& current) {
        core::Settings next = current;
        next.excluded_apps.push_back(prefix + std::to_string(i) + ".exe");
        return Result<core::Settings, std::string>(std::move(next));
      });
      ASSERT_TRUE(committed) << committed.error();
    }
  };
  std::thread first(append, "a");
  std::thread second(append, "b");
  first.join();
  second.join();
  EXPECT_EQ(app.state->settings.excluded_apps.size(), 2u * kRounds);
  EXPECT_EQ(app.stored_settings(), app.state->settings);
}

TEST(SettingsCommit, AFailedPauseSaveIsLoggedAndChangesNothing) {
  AppFixture app;
  EXPECT_TRUE(commit_pause(*app.state, true, 9223372036854775807));
  EXPECT_EQ(app.stored_settings().paused_until, 9223372036854775807);
  app.execute("DROP TABLE settings");
  log::Capture log;
  EXPECT_FALSE(commit_pause(*app.state, false, 0));
  EXPECT_EQ(app.state->settings.paused_until, 9223372036854775807);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("WARN couldn't save the pause error=database error: "));
}

TEST(RecordHotkey, ChecksTheChordStoresItsLabelAndReRegisters) {
  struct Case {
    const char* which;
    const char* chord;
    std::string outcome;  // the stored chord, or the rejection
    bool tried = true;    // asked of the flow
  };
  const Case cases[] = {
      {"area", "G", "G isn't a shortcut Quarn can use. Include Ctrl, Alt, Shift or Win.", false},
      {"area", " k ", " k  isn't a shortcut Quarn can use. Include Ctrl, Alt, Shift or Win.",
       false},
      {"selection", "ctrl+alt+a", "Ctrl+Alt+A is already one of Quarn's shortcuts.", false},
      {"save", "Alt+Ctrl+T", "Ctrl+Alt+T is already one of Quarn's shortcuts.", false},
      {"area", "ctrl+alt+a", "Ctrl+Alt+A"},
      {"screen", "ctrl+shift+k", "Ctrl+Shift+K"},
  };
  for (const Case& c : cases) {
    AppFixture app;
    auto answer =
        app.invoke("settings", "settings_record_hotkey", {{"which", c.which}, {"chord", c.chord}});
    if (c.outcome.find(' ') != std::string::npos) {
      EXPECT_EQ(answer.rejection(), c.outcome);
      EXPECT_EQ(app.state->settings.gestures, core::GestureSettings{});
      EXPECT_THAT(app.shell.sent_events(), IsEmpty());
    } else {
      const json view = view_of(answer);
      const std::string key = std::string(c.which) + "Hotkey";
      EXPECT_EQ(view["settings"]["gestures"][key], c.outcome);
      EXPECT_EQ(app.stored_settings().gestures, app.state->settings.gestures);
      EXPECT_THAT(app.flow->calls(), ElementsAre("record_hotkey " + c.outcome, "apply_settings"));
    }
    if (!c.tried) {
      EXPECT_THAT(app.flow->calls(), IsEmpty());
    }
  }
}

TEST(RecordHotkey, PassesOnWhyTheSystemRefusedTheChord) {
  AppFixture app;
  app.flow->edit([](auto& script) {
    script.record_hotkey_result = fail(std::string("Ctrl+Shift+K is used by another app"));
  });
  auto answer = app.invoke("settings", "settings_record_hotkey",
                           {{"which", "save"}, {"chord", "Ctrl+Shift+K"}});
  EXPECT_EQ(answer.rejection(), "Ctrl+Shift+K is used by another app");
  EXPECT_EQ(app.stored_settings(), core::Settings::defaults());
}

TEST(ClearHistory, EmptiesTheHistoryRebuildsTheTrayAndBroadcasts) {
  AppFixture app;
  core::LookupResult result;
  result.text = "verpasst";
  result.source_language = "de";
  result.target_language = "en";
  store::History history(*app.store);
  ASSERT_TRUE(history.record(result, store::CaptureMethod::Uia, {}, testing::kStartMillis));
  const std::string notebook_entry = app.save_entry("kept", testing::kStartMillis);

  view_of(app.invoke("settings", "settings_clear_history"));
  EXPECT_TRUE(history.recent(10)->empty());
  EXPECT_EQ(store::Notebook(*app.store).page({})->items.size(), 1u);
  EXPECT_THAT(app.flow->calls(), ElementsAre("refresh_tray"));
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));

  app.forget_records();
  app.execute("DROP TABLE history");
  EXPECT_THAT(app.invoke("settings", "settings_clear_history").rejection(),
              ::testing::StartsWith("database error: "));
  EXPECT_THAT(app.flow->calls(), IsEmpty());
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
}

TEST(ExcludedApps, AddsTheChosenFileNameOnceIgnoringCase) {
  AppFixture app;
  app.shell.script_dialog(std::filesystem::path("/opt/editor/Editor.EXE"));
  const json first = view_of(app.invoke("settings", "settings_add_excluded_app"));
  EXPECT_EQ(first["settings"]["excludedApps"], json({"Editor.EXE"}));
  ASSERT_EQ(app.shell.dialog_requests().size(), 1u);
  const shell::DialogRequest dialog = app.shell.dialog_requests()[0];
  EXPECT_EQ(dialog.kind, shell::DialogRequest::Kind::open);
  EXPECT_EQ(dialog.title, "Choose an app Quarn should ignore");
  ASSERT_EQ(dialog.filters.size(), 1u);
  EXPECT_EQ(dialog.filters[0].name, "Programs");
  EXPECT_EQ(dialog.filters[0].extensions, std::vector<std::string>{"exe"});
  EXPECT_EQ(dialog.parent_label, "");

  // The same name in another folder adds nothing, yet is saved, applied and sent.
  app.forget_records();
  app.shell.script_dialog(std::filesystem::path("/elsewhere/editor.exe"));
  const json second = view_of(app.invoke("settings", "settings_add_excluded_app"));
  EXPECT_EQ(second["settings"]["excludedApps"], json({"Editor.EXE"}));
  EXPECT_THAT(app.flow->calls(), ElementsAre("apply_settings"));
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
  EXPECT_EQ(app.stored_settings().excluded_apps, std::vector<std::string>{"Editor.EXE"});
}

TEST(ExcludedApps, ACancelledDialogAnswersTheUnchangedView) {
  AppFixture app;
  auto answer = app.invoke_only("settings", "settings_add_excluded_app");
  EXPECT_FALSE(answer.ready());  // the dialog is open; other commands go on
  EXPECT_EQ(app.invoke_only("panel", "panel_close").json(), "null");
  app.pump();
  EXPECT_EQ(view_of(answer)["settings"]["excludedApps"], json::array());
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
  EXPECT_EQ(app.stored_settings(), core::Settings::defaults());
}

TEST(OcrLanguages, OpensTheSettingsPageAndReadsThePacksAgain) {
  AppFixture app;
  app.flow->edit([](auto& script) { script.open_url_result = fail(std::string("no shell")); });
  EXPECT_EQ(app.invoke("settings", "settings_open_ocr_languages").json(), "null");
  EXPECT_THAT(app.flow->calls(),
              ElementsAre("open_external_url ms-settings:regionlanguage", "refresh_ocr_languages"));
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
}

class OnboardingComplete : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::WindowOptions options;
    options.page = "/onboarding.html";
    ASSERT_TRUE(app.shell.create_window("onboarding", options));
  }
  AppFixture app;
};

TEST_F(OnboardingComplete, TurnsOnLaunchAtLoginAndClosesTheWindow) {
  EXPECT_EQ(app.invoke("onboarding", "onboarding_complete").json(), "null");
  EXPECT_TRUE(app.state->settings.launch_at_login);
  EXPECT_TRUE(app.state->settings.onboarding_completed);
  EXPECT_EQ(app.stored_settings(), app.state->settings);
  // The entry is written once, by applying the changed settings.
  EXPECT_THAT(app.flow->calls(), ElementsAre("apply_settings"));
  EXPECT_FALSE(app.shell.has_window("onboarding"));
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
}

TEST_F(OnboardingComplete, KeepsTheLaunchAtLoginChoiceAPageMade) {
  view_of(app.invoke("settings", "settings_set", {{"patch", {{"launchAtLogin", false}}}}));
  app.forget_records();
  EXPECT_EQ(app.invoke("onboarding", "onboarding_complete").json(), "null");
  EXPECT_FALSE(app.state->settings.launch_at_login);
  EXPECT_TRUE(app.state->settings.onboarding_completed);
  EXPECT_THAT(app.flow->calls(), ElementsAre("apply_settings"));
}

TEST_F(OnboardingComplete, WritesTheEntryWhenItWasAlreadyOn) {
  view_of(app.invoke("settings", "settings_set", {{"patch", {{"launchAtLogin", true}}}}));
  app.forget_records();
  app.invoke("onboarding", "onboarding_complete");
  EXPECT_THAT(app.flow->calls(), ElementsAre("apply_settings", "apply_launch_at_login true"));
}

TEST_F(OnboardingComplete, AFailedSaveKeepsEverythingAndTheWindowOpen) {
  app.execute("DROP TABLE settings");
  EXPECT_THAT(app.invoke("onboarding", "onboarding_complete").rejection(),
              ::testing::StartsWith("database error: "));
  EXPECT_FALSE(app.state->settings.onboarding_completed);
  EXPECT_THAT(app.flow->calls(), IsEmpty());
  EXPECT_TRUE(app.shell.has_window("onboarding"));
}

}  // namespace
}  // namespace quarn::app
