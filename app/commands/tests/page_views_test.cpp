// The settings view: what it is built from, its two JSON forms, and the
// broadcast to the settings and onboarding pages. Also the notebook page's
// answer, whose golden document the notebook page's tests read.

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/protocol/events.hpp"
#include "quarn/app/protocol/notebook_json.hpp"
#include "quarn/app/protocol/settings_view.hpp"
#include "quarn/app/testing/ipc_fixtures.hpp"
#include "quarn/media/windows/words.hpp"
#include "quarn/store/testing/database.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using testing::compare_with_fixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::int64_t kPauseWithoutEnd = std::numeric_limits<std::int64_t>::max();

AccountStatus signed_in_account() {
  AccountStatus account;
  account.state = AccountState::signed_in;
  account.email = "mara.lindqvist@example.com";
  account.plan = "Plus";
  account.used = 412;
  account.limit = 2000;
  account.resets_at = "2025-04-01T00:00:00Z";
  account.sync = SyncStatus{1740995900000, 0, std::nullopt};
  return account;
}

// The scene of settings-view.json: a signed-in user of the Windows build
// whose reading languages follow Windows (English and German), with the
// German recognition pack missing and the screen shortcut taken by another
// application.
void script_the_fixtures_user(AppFixture& app) {
  app.state->platform_words = media::windows::platform_words();
  core::Settings& settings = app.state->settings;
  settings.answer_language = "en";
  settings.second_answer_language = "zh-Hans";
  settings.excluded_apps = {"KeePassXC.exe", "mstsc.exe"};
  settings.history_retention = core::HistoryRetention::days90;
  settings.launch_at_login = true;
  settings.onboarding_completed = true;
  settings.service_url = "https://quarn.app";
  app.state->ui_languages = {"en-US", "de-DE"};
  app.flow->edit([](testing::FlowScript& script) {
    script.ocr_languages = {"en-US"};
    script.hotkeys = {{"Ctrl+Alt+G", true, std::nullopt},
                      {"Ctrl+Alt+A", true, std::nullopt},
                      {"Ctrl+Alt+T", false, "Ctrl+Alt+T is used by another app"},
                      {"Ctrl+Alt+S", true, std::nullopt}};
  });
  app.account->set_status(signed_in_account());
}

TEST(SettingsView, MatchesThePagesFixtureAsAnswerAndAsEvent) {
  AppFixture app;
  script_the_fixtures_user(app);
  // settings_get answers, then the account refresh broadcasts the view.
  auto answer = app.invoke("settings", "settings_get");
  ASSERT_TRUE(answer.ok()) << answer.rejection();
  const auto sent = app.shell.sent_to("settings");
  ASSERT_EQ(sent.size(), 1u);
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  nlohmann::ordered_json reply;
  reply["command"] = "settings_get";
  reply["args"] = nlohmann::ordered_json::object();
  reply["answer"] = nlohmann::ordered_json::parse(answer.json());
  documents.push_back(reply);
  documents.push_back(testing::fixture_event(sent[0].event, sent[0].payload_json));
  EXPECT_EQ(compare_with_fixture("settings-view", documents), "");
}

TEST(SettingsView, WritesBothFormsWithTheSameValuesAndExactIntegers) {
  AppFixture app;
  script_the_fixtures_user(app);
  app.state->settings.paused_until = kPauseWithoutEnd;
  const SettingsView view = build_settings_view(*app.state);
  const std::string text = write_settings_view_json(view);
  const std::string sorted = settings_changed_payload(view);
  EXPECT_EQ(json::parse(text), json::parse(sorted)["view"]);
  EXPECT_NE(text.find(R"("pausedUntil":9223372036854775807,)"), std::string::npos);
  EXPECT_NE(sorted.find(R"("pausedUntil":9223372036854775807,)"), std::string::npos);
  EXPECT_NE(text.find(R"("selection":{"chord":"Ctrl+Alt+G","registered":true,"error":null})"),
            std::string::npos);
}

TEST(SettingsView, ResolvesReadingLanguagesAndTheirRecognitionPacks) {
  struct Case {
    std::vector<std::string> reading;
    std::vector<std::string> installed;
    json packs;
  };
  const Case cases[] = {
      {{"en-GB", "en-US", "de"},
       {"en-US"},
       R"([{"installed":true,"language":"en","name":"English"},
           {"installed":false,"language":"de","name":"German"}])"_json},
      // Blank entries count as none: the display languages, then the answer language.
      {{" ", ""},
       {"zh-Hans-CN"},
       R"([{"installed":false,"language":"fr","name":"French"},
           {"installed":true,"language":"zh","name":"Simplified Chinese"},
           {"installed":false,"language":"en","name":"English"}])"_json},
  };
  for (const Case& c : cases) {
    AppFixture app;
    app.state->ui_languages = {"fr-FR", "zh-Hans-CN"};
    app.state->settings.reading_languages = c.reading;
    app.flow->edit([&](auto& script) { script.ocr_languages = c.installed; });
    const json view = json::parse(write_settings_view_json(build_settings_view(*app.state)));
    EXPECT_EQ(view["ocrPacks"], c.packs);
    EXPECT_EQ(view["settings"]["readingLanguages"], json(c.reading));
  }
}

TEST(SettingsView, ExplainsTheSecondAnswerLanguage) {
  struct Case {
    const char* answer;
    const char* second;
    const char* copy;
  };
  const Case cases[] = {
      {"zh-Hans", "zh-Hant",
       "Same as the answer language — the ⇄ chip on the panel is hidden until this differs"},
      {"ja", "en",
       "Used when the text you point at is already in 日本語. The ⇄ chip on the panel switches "
       "any entry between the two"},
  };
  AppFixture app;
  for (const Case& c : cases) {
    app.state->settings.answer_language = c.answer;
    app.state->settings.second_answer_language = c.second;
    EXPECT_EQ(build_settings_view(*app.state).second_language_copy, c.copy);
  }
}

TEST(SettingsView, BroadcastsToTheSettingsPageFirstAndReturnsWhatItSent) {
  AppFixture app;
  const SettingsView sent = broadcast_settings_changed(*app.state);
  const auto events = app.shell.sent_events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].label, "settings");
  EXPECT_EQ(events[1].label, "onboarding");
  EXPECT_EQ(events[0].event, "settings:changed");
  EXPECT_EQ(events[0].payload_json, events[1].payload_json);
  EXPECT_EQ(json::parse(events[0].payload_json),
            json({{"view", json::parse(write_settings_view_json(sent))}}));
}

TEST(AccountView, WritesAbsentFactsAsNullAndTheSyncOnlyWhenGiven) {
  AccountStatus signed_out;
  signed_out.used = 5;
  EXPECT_EQ(account_status_json(signed_out),
            R"({"email":null,"limit":null,"message":null,"plan":null,"resetsAt":null,)"
            R"("state":"signedOut","sync":null,"used":5})");
  AccountStatus syncing;
  syncing.state = AccountState::signing_in;
  syncing.sync = SyncStatus{std::nullopt, std::numeric_limits<std::uint64_t>::max(), "offline"};
  EXPECT_EQ(account_changed_payload(syncing),
            R"({"account":{"email":null,"limit":null,"message":null,"plan":null,)"
            R"("resetsAt":null,"state":"signingIn","sync":{"lastError":"offline",)"
            R"("lastSyncedAt":null,"pending":18446744073709551615},"used":null}})");
}

TEST(AccountView, SignInAndSyncStatesMatchThePagesFixture) {
  AccountStatus signing_in;
  signing_in.state = AccountState::signing_in;
  AccountStatus timed_out;
  timed_out.message = "Sign-in timed out. Start again when you're ready.";
  AccountStatus sync_failed = signed_in_account();
  sync_failed.sync = SyncStatus{1740995900000, 3, "The service didn't answer in time."};
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  for (const AccountStatus& status :
       {signing_in, timed_out, signing_in, signed_in_account(), sync_failed}) {
    events.push_back(testing::fixture_event("account:changed", account_changed_payload(status)));
  }
  EXPECT_EQ(compare_with_fixture("account-states", events), "");
}

TEST(AccountView, ReachesBothPagesWhenTheAccountChanges) {
  AppFixture app;
  emit_account_changed(app.shell, AccountStatus::internal_build());
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("account:changed"));
  EXPECT_THAT(app.event_names_to("onboarding"), ElementsAre("account:changed"));
  EXPECT_THAT(app.event_names_to("notebook"), IsEmpty());
}

template <typename T>
void read_value(const nlohmann::ordered_json& value, T& out) {
  value.get_to(out);
}
template <typename T>
void read_value(const nlohmann::ordered_json& value, std::optional<T>& out) {
  if (!value.is_null()) out = value.get<T>();
}

// The stored fields of an entry of the fixture, under the record's keys:
// everything but the two the program computes (languageLabel, marks).
store::SyncMemo stored_fields(const nlohmann::ordered_json& entry) {
  store::SyncMemo memo;
  store::for_each_memo_field(
      [&entry](const store::MemoField& field, auto& member) {
        read_value(entry.at(std::string(field.key)), member);
      },
      memo);
  return memo;
}

TEST(NotebookPageJson, ListingTheFixturesEntriesFromAStoreGivesThePagesFixture) {
  const nlohmann::ordered_json fixture = testing::read_fixture("notebook-page")[0];
  AppFixture app;
  for (const auto& entry : fixture["answer"]["items"]) {
    ASSERT_TRUE(store::testing::write_memo_row(*app.store, stored_fields(entry),
                                               entry["createdAt"].get<std::int64_t>()));
  }
  auto answer = app.invoke("notebook", "notebook_list", json(fixture["args"]));
  ASSERT_TRUE(answer.ok()) << answer.rejection();
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  nlohmann::ordered_json reply;
  reply["command"] = "notebook_list";
  reply["args"] = fixture["args"];
  reply["answer"] = nlohmann::ordered_json::parse(answer.json());
  documents.push_back(reply);
  EXPECT_EQ(compare_with_fixture("notebook-page", documents), "");
}

TEST(NotebookPageJson, MarksCountCharactersOutsideTheBmpAsTwoUnits) {
  store::MemoItem item;
  item.headword = "verpasst";
  item.context_sentence = "🚆 Sie hat den ersten Zug nach Berlin verpasst.";
  item.source_language = "de";
  item.target_language = "en";
  const NotebookEntry entry = notebook_entry_from_item(item);
  EXPECT_EQ(entry.marks, (std::vector<core::Utf16Range>{{38, 46}}));
  EXPECT_EQ(entry.language_label, "DE → EN");
}

TEST(NotebookPageJson, EntriesWriteEveryKeyAndExactTimes) {
  store::MemoItem item;
  item.id = "0b9d2c4e-6f81-4a3b-8c5d-7e9f1a2b3c4d";
  item.meaning = "偶然发现美好事物的运气";
  item.source_language = "en";
  item.target_language = "zh-Hans";
  item.updated_at = 1767139200000;
  item.created_at = -86400000;  // before 1970
  item.context_sentence = "An apple pie.";
  item.headword = "Apple";
  const std::string text = notebook_entry_json(notebook_entry_from_item(item));
  EXPECT_EQ(nlohmann::ordered_json::parse(text).size(), 24u);
  EXPECT_NE(text.find(R"("tags":null,"updatedAt":1767139200000,"deletedAt":null,)"
                      R"("createdAt":-86400000,"languageLabel":"EN → 中文","marks":[[3,8]]})"),
            std::string::npos)
      << text;
  EXPECT_EQ(delete_result_json(2), R"({"deleted":2})");
  EXPECT_EQ(export_result_json("/home/mira/quarn-notebook.csv"),
            R"({"path":"/home/mira/quarn-notebook.csv"})");
}

}  // namespace
}  // namespace quarn::app
