// The settings view: what it is built from, its two JSON forms, and the
// broadcast to the settings and onboarding pages. Also the notebook page's
// answer, whose golden document the notebook page's tests read.

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/events.hpp"
#include "quarn/app/notebook_json.hpp"
#include "quarn/app/snapshot.hpp"
#include "support/app_fixture.hpp"
#include "support/fixtures.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using testing::compare_with_fixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The largest 64-bit value stands for a pause with no end. A double cannot hold it exactly, so it
// also shows whether the JSON keeps integers whole.
constexpr std::int64_t kPauseWithoutEnd = std::numeric_limits<std::int64_t>::max();

// A signed-in user who reads English and German, with one shortcut refused.
void script_a_user(AppFixture& app) {
  core::Settings& settings = app.state->settings;
  settings.answer_language = "en";
  settings.second_answer_language = "zh-Hans";
  settings.excluded_apps = {"KeePassXC.exe"};
  settings.history_retention = core::HistoryRetention::days90;
  settings.launch_at_login = true;
  settings.paused_until = kPauseWithoutEnd;
  settings.onboarding_completed = true;
  settings.service_url = "https://quarn.app";
  app.state->ui_languages = {"en-GB", "de-DE"};
  // The fake flow supplies the recognition languages and shortcut states, which the snapshot does
  // not take from the settings. The first shortcut is the one for the selection.
  app.flow->edit([](testing::FlowScript& script) {
    script.ocr_languages = {"en-US"};
    script.hotkeys = {{"Ctrl+Alt+G", true, std::nullopt},
                      {"Ctrl+Alt+A", true, std::nullopt},
                      {"Ctrl+Alt+T", false, "Ctrl+Alt+T is used by another app"},
                      {"Ctrl+Alt+S", true, std::nullopt}};
  });
  AccountStatus account;
  account.state = AccountState::signed_in;
  account.email = "mira@example.com";
  account.plan = "Pro";
  account.used = 120;
  account.resets_at = "2026-02-01T00:00:00Z";
  // The values are the last sync time, the number of changes still pending and the last error,
  // here none.
  account.sync = SyncStatus{1767225600000, 3, std::nullopt};
  app.account->set_status(account);
}

TEST(SettingsView, MatchesThePagesFixtureInBothForms) {
  AppFixture app;
  script_a_user(app);
  // Both documents are written from this one snapshot, so they cannot differ because of a change
  // in the state between them.
  const AppSnapshot snapshot = build_app_snapshot(*app.state);
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  // Ordered documents keep the keys as written, so the fixture shows the order the page receives.
  nlohmann::ordered_json answer;
  answer["command"] = "settings_get";
  answer["args"] = nlohmann::ordered_json::object();
  answer["answer"] = nlohmann::ordered_json::parse(write_app_snapshot_json(snapshot));
  documents.push_back(answer);
  documents.push_back(
      testing::fixture_event("settings:changed", settings_changed_payload(snapshot)));
  // An empty string means that the documents match the fixture.
  EXPECT_EQ(compare_with_fixture("settings-view", documents), "");

  // The same keys and values, in two orders; 64-bit integers exact in both.
  const std::string text = write_app_snapshot_json(snapshot);
  // Plain json objects compare without regard to key order, so this proves equal content even
  // though the two writers order their keys differently.
  EXPECT_EQ(json::parse(text), app_snapshot_to_json(snapshot));
  // The comma right after the last digit rules out a rounded or fractional number such as one
  // ending in .0.
  EXPECT_NE(text.find(R"("pausedUntil":9223372036854775807,)"), std::string::npos);
  // The namespace is spelled out because plain `json` means nlohmann's type here.
  EXPECT_NE(quarn::json::write(app_snapshot_to_json(snapshot))
                .find(R"("pausedUntil":9223372036854775807,)"),
            std::string::npos);
  EXPECT_NE(text.find(R"("selection":{"chord":"Ctrl+Alt+G","registered":true,"error":null})"),
            std::string::npos);
}

TEST(SettingsView, ResolvesReadingLanguagesAndTheirRecognitionPacks) {
  struct Case {
    std::vector<std::string> reading;
    std::vector<std::string> installed;
    json packs;
  };
  // en-GB and en-US both come down to en, which is listed once and counts as installed through the
  // en-US pack. The display languages set below play no part, since reading languages were given.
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
    // A new app for each case, so that no setting carries over.
    AppFixture app;
    app.state->ui_languages = {"fr-FR", "zh-Hans-CN"};
    app.state->settings.reading_languages = c.reading;
    app.flow->edit([&](auto& script) { script.ocr_languages = c.installed; });
    const json view = app_snapshot_to_json(build_app_snapshot(*app.state));
    EXPECT_EQ(view["ocrPacks"], c.packs);
    // The settings part returns the list as the user stored it, duplicates and blanks included.
    // Only the packs show the resolved languages.
    EXPECT_EQ(view["settings"]["readingLanguages"], json(c.reading));
  }
}

TEST(SettingsView, ExplainsTheSecondAnswerLanguage) {
  struct Case {
    const char* answer;
    const char* second;
    const char* copy;
  };
  // Simplified and Traditional Chinese count as the same answer language, so the first case gives
  // the hint that the chip is hidden. In the second, Japanese is named in its own script.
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
    // The copy is worked out anew from the current settings on each build, so one app can serve
    // both cases.
    EXPECT_EQ(build_app_snapshot(*app.state).second_language_copy, c.copy);
  }
}

TEST(SettingsView, BroadcastsToTheSettingsPageFirstAndReturnsWhatItSent) {
  AppFixture app;
  const AppSnapshot sent = broadcast_settings_changed(*app.state);
  const auto events = app.shell.sent_events();
  // Exactly two events: no page other than these two is told.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].label, "settings");
  EXPECT_EQ(events[1].label, "onboarding");
  EXPECT_EQ(events[0].event, "settings:changed");
  EXPECT_EQ(events[0].payload_json, events[1].payload_json);
  // The payload wraps the snapshot in `view`, and the returned snapshot is the one that was sent,
  // so a caller need not build it again.
  EXPECT_EQ(json::parse(events[0].payload_json), json({{"view", app_snapshot_to_json(sent)}}));
}

TEST(AccountView, WritesAbsentFactsAsNullAndTheSyncOnlyWhenGiven) {
  AccountStatus signed_out;
  // `used` is set although nobody is signed in, to show that the writer passes on what it is given
  // and does not judge it by the state.
  signed_out.used = 5;
  EXPECT_EQ(account_status_json(signed_out),
            R"({"email":null,"limit":null,"message":null,"plan":null,"resetsAt":null,)"
            R"("state":"signedOut","sync":null,"used":5})");
  AccountStatus syncing;
  syncing.state = AccountState::signing_in;
  // The largest unsigned value checks that `pending` is not written through a signed type, where
  // it would turn into -1. The sync time is left out and must come out as null.
  syncing.sync = SyncStatus{std::nullopt, std::numeric_limits<std::uint64_t>::max(), "offline"};
  EXPECT_EQ(account_changed_payload(syncing),
            R"({"account":{"email":null,"limit":null,"message":null,"plan":null,)"
            R"("resetsAt":null,"state":"signingIn","sync":{"lastError":"offline",)"
            R"("lastSyncedAt":null,"pending":18446744073709551615},"used":null}})");
}

TEST(AccountView, ReachesBothPagesWhenTheAccountChanges) {
  AppFixture app;
  emit_account_changed(app.shell, AccountStatus::internal_build());
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("account:changed"));
  EXPECT_THAT(app.event_names_to("onboarding"), ElementsAre("account:changed"));
  // The notebook page is not told about account changes.
  EXPECT_THAT(app.event_names_to("notebook"), IsEmpty());
}

// An entry with its optional texts, source details and tags filled in. The sentence opens with an
// emoji that takes two UTF-16 units, which the check of the marks relies on.
store::MemoItem full_entry() {
  store::MemoItem item;
  item.id = "3f6c1e2a-8b1d-4c5e-9f7a-2d4b6c8e0a1f";
  item.headword = "verpasst";
  item.lemma = "verpassen";
  item.ipa = "/fɛɐ̯ˈpast/";
  item.pos = "verb";
  item.meaning = "missed — she did not catch the train";
  item.general_meaning = "To fail to catch, meet or notice something.";
  item.context_sentence = "🚆 Sie hat den ersten Zug nach Berlin verpasst.";
  item.context_translation = "She missed the first train to Berlin.";
  item.example = "Beeil dich, sonst verpassen wir den Anfang!";
  item.example_translation = "Hurry up, or we'll miss the start!";
  item.source_language = "de";
  item.target_language = "en";
  item.source_app = "firefox.exe";
  item.source_app_name = "Firefox";
  item.source_title = "Nachrichten — Firefox";
  item.source_url = "https://example.de/nachrichten";
  item.note = "separable? no";
  item.tags = std::vector<std::string>{"travel", "b1"};
  item.updated_at = 1767312000000;
  item.created_at = 1767225600000;
  return item;
}

// An entry with little more than a headword, a meaning, its languages and times. It shows how
// absent values are written.
store::MemoItem bare_entry() {
  store::MemoItem item;
  item.id = "0b9d2c4e-6f81-4a3b-8c5d-7e9f1a2b3c4d";
  item.headword = "serendipity";
  item.meaning = "偶然发现美好事物的运气";
  item.source_language = "en";
  item.target_language = "zh-Hans";
  item.updated_at = 1767139200000;
  item.created_at = 1767139200000;
  return item;
}

TEST(NotebookPageJson, MatchesThePagesFixture) {
  store::MemoPage page;
  page.items = {full_entry(), bare_entry()};
  // The total is larger than the two items given, as on a page with more to load.
  page.total = 57;
  // The cursor is the last item's updated_at and id joined by a colon, so it must change along
  // with bare_entry.
  page.next_cursor = "1767139200000:0b9d2c4e-6f81-4a3b-8c5d-7e9f1a2b3c4d";
  // Each pair is source, target and label. This label keeps the codes as they are, while an
  // entry's own label below is in capitals with spaces around the arrow.
  const std::vector<store::LanguagePair> languages = {{"de", "en", "de→en"},
                                                      {"en", "zh-Hans", "en→zh-Hans"}};
  nlohmann::ordered_json documents = nlohmann::ordered_json::array();
  nlohmann::ordered_json answer;
  answer["command"] = "notebook_list";
  answer["args"] = {{"query", ""}, {"language", nullptr}, {"cursor", nullptr}};
  answer["answer"] = nlohmann::ordered_json::parse(notebook_page_json(page, languages));
  documents.push_back(answer);
  EXPECT_EQ(compare_with_fixture("notebook-page", documents), "");

  // The headword after one character outside the BMP is marked from unit 2 on.
  const NotebookEntry entry = notebook_entry_from_item(full_entry());
  // The emoji is units 0 and 1, so "verpasst" starts at 38 and its 8 letters end before 46.
  // Counting whole characters would give 37 to 45 and shift the highlight by one.
  EXPECT_EQ(entry.marks, (std::vector<core::Utf16Range>{{38, 46}}));
  EXPECT_EQ(entry.language_label, "DE → EN");
  EXPECT_TRUE(notebook_entry_json(entry).starts_with(
      R"({"id":"3f6c1e2a-8b1d-4c5e-9f7a-2d4b6c8e0a1f","headword":"verpasst","lemma":)"));
}

TEST(NotebookPageJson, EntriesWriteEveryKeyAndExactTimes) {
  store::MemoItem item = bare_entry();
  item.created_at = -86400000;  // before 1970
  item.context_sentence = "An apple pie.";
  // The headword differs from the sentence in case and is still found: "apple" follows the three
  // units of "An " and so covers 3 up to 8.
  item.headword = "Apple";
  const std::string text = notebook_entry_json(notebook_entry_from_item(item));
  // Absent values are written as null and not dropped, so even this sparse entry has its full 24
  // keys. A new key has to be counted here.
  EXPECT_EQ(nlohmann::ordered_json::parse(text).size(), 24u);
  // Besides the times, this fixes the order of the last keys. A time before 1970 stays a plain
  // negative number.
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
