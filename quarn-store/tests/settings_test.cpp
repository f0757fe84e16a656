/*
 * Checks how settings travel between the Settings struct and the key/value rows of the settings
 * table, where values are kept as JSON text. Tests plant raw rows or save through a SettingsTable,
 * then compare the loaded struct or the exact stored text. Loading the whole struct skips
 * unreadable JSON row by row but fails on a value that isn't text, while a single-key read reports
 * bad JSON as an error. A whole-struct save is one atomic batch that leaves rows under other keys
 * alone.
 */
#include "quarn/store/settings.hpp"

#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "settings_rows.hpp"
#include "store_impl.hpp"
#include "support/store_fixture.hpp"

namespace quarn::store {
namespace {

using core::Appearance;
using core::HistoryRetention;
using core::Settings;

class SettingsTest : public testing::StoreFixture {
 protected:
  // Builds a new table object per call, so a load after a save can't lean on members of the object
  // that saved.
  SettingsTable settings() { return SettingsTable(store()); }

  // Goes around SettingsTable so a test can plant text that isn't valid JSON. The value is raw
  // JSON, so a string needs its own quotes: "\"ja\"" rather than "ja". A failed ASSERT here leaves
  // the lambda, not the calling test.
  void put_row(const std::string& key, const std::string& value) {
    store().impl().with_connection([&](sqlite::Connection& c) {
      auto insert = c.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)");
      ASSERT_TRUE(insert->bind_all({key, value}));
      ASSERT_TRUE(insert->run());
    });
  }

  // A failed load is recorded as a test failure before the defaults are returned, so a comparison
  // with the defaults can't hide it.
  Settings load() {
    auto loaded = settings().load_settings();
    EXPECT_TRUE(loaded.has_value()) << loaded.error().display();
    return loaded.value_or(Settings::defaults());
  }

  // The key is spliced into the SQL, so it must not contain a single quote.
  std::string stored(const std::string& key) {
    return scalar("SELECT value FROM settings WHERE key = '" + key + "'");
  }

  // Every line of a capture that warns about an unreadable setting.
  static std::vector<std::string> setting_warnings(const log::Capture& capture) {
    std::vector<std::string> warnings;
    for (const std::string& line : capture.lines()) {
      // This text has to match the logged message; if the two drift apart, tests that expect no
      // warning pass without proving it.
      if (line.find("ignoring a stored setting this build can't read") != std::string::npos) {
        warnings.push_back(line);
      }
    }
    return warnings;
  }
};

// Sets one field behind each of the eleven stored keys. The pause time doesn't fit in 32 bits and
// the URL holds quotes that JSON must escape, so a narrowed integer or a missing escape breaks the
// round trip.
Settings changed_settings() {
  Settings settings = Settings::defaults();
  settings.answer_language = "de";
  settings.second_answer_language = "fr";
  settings.reading_languages = {"en", "ja"};
  settings.gestures.tap_mode = core::TapMode::double_;
  settings.gestures.save_hotkey = "Ctrl+Shift+S";
  settings.excluded_apps = {"game.exe"};
  settings.history_retention = HistoryRetention::days7;
  settings.launch_at_login = true;
  settings.appearance = Appearance::dark;
  settings.paused_until = 1'700'000'000'123;
  settings.onboarding_completed = true;
  settings.service_url = "https://example.test/\"quoted\"";
  return settings;
}

TEST_F(SettingsTest, EmptyTableLoadsDefaults) {
  EXPECT_EQ(load(), Settings::defaults());
}

TEST_F(SettingsTest, SaveThenLoadRoundTripsAndWritesElevenRows) {
  // Two rows outside the struct: a save that cleared the table first would lose them. The count
  // below is 11 + 2 = 13.
  put_row("sync.memo.cursor", "\"c1\"");
  put_row("fromAnotherBuild", "{}");
  ASSERT_TRUE(settings().save_settings(changed_settings()));
  EXPECT_EQ(load(), changed_settings());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), "13");
  EXPECT_EQ(stored("sync.memo.cursor"), "\"c1\"");
  EXPECT_EQ(stored("fromAnotherBuild"), "{}");
  // The comparison is on exact text, so it also fixes the order of the object's keys, which is
  // alphabetical.
  EXPECT_EQ(stored("gestures"),
            R"({"areaHoldEnabled":true,"areaHotkey":"Ctrl+Alt+A","hoverEnabled":true,)"
            R"("saveHotkey":"Ctrl+Shift+S","screenHotkey":"Ctrl+Alt+T",)"
            R"("selectionHotkey":"Ctrl+Alt+G","tapMode":"double","triggerKey":"ctrl"})");
  EXPECT_EQ(stored("readingLanguages"), R"(["en","ja"])");
  EXPECT_EQ(stored("serviceUrl"), R"("https://example.test/\"quoted\"")");
  EXPECT_EQ(stored("pausedUntil"), "1700000000123");
}

TEST_F(SettingsTest, SaveWritesAbsentPauseAsNull) {
  ASSERT_TRUE(settings().save_settings(Settings::defaults()));
  // This is the JSON text null, not an SQL NULL and not a missing row, so the count stays at
  // eleven and saving over an earlier pause replaces it.
  EXPECT_EQ(stored("pausedUntil"), "null");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), "11");
}

TEST_F(SettingsTest, LoadSkipsUnreadableRowsOneByOne) {
  // When accepted is false, exactly one warning naming the key is expected, and check then looks
  // for the default value.
  struct Case {
    std::string key;
    std::string value;
    bool accepted;
    std::function<void(const Settings&)> check;
  };
  const Settings defaults = Settings::defaults();
  // Bare days7 isn't JSON, and "Dark" is JSON but has the wrong case. The tapMode "triple" rejects
  // its whole row, so the valid hoverEnabled beside it is dropped too. 9223372036854775808 is one
  // above the largest signed 64-bit integer. Whitespace around true is fine, but trailing text
  // isn't, and one number in readingLanguages discards the list, "en" included.
  const std::vector<Case> cases = {
      {"historyRetention", "days7", false,
       [](const Settings& s) { EXPECT_EQ(s.history_retention, HistoryRetention::forever); }},
      {"appearance", "\"Dark\"", false,
       [](const Settings& s) { EXPECT_EQ(s.appearance, Appearance::system); }},
      {"appearance", "{\"dark\":null}", true,
       [](const Settings& s) { EXPECT_EQ(s.appearance, Appearance::dark); }},
      {"gestures", "{\"tapMode\":\"double\"}", true,
       [&](const Settings& s) {
         // Fields missing from a stored object keep their defaults, so a row holding just tapMode
         // changes nothing else.
         core::GestureSettings expected = defaults.gestures;
         expected.tap_mode = core::TapMode::double_;
         EXPECT_EQ(s.gestures, expected);
       }},
      {"gestures", "{\"tapMode\":\"triple\",\"hoverEnabled\":false}", false,
       [&](const Settings& s) { EXPECT_EQ(s.gestures, defaults.gestures); }},
      {"pausedUntil", "null", true,
       [](const Settings& s) { EXPECT_EQ(s.paused_until, std::nullopt); }},
      {"pausedUntil", "1.5", false,
       [](const Settings& s) { EXPECT_EQ(s.paused_until, std::nullopt); }},
      {"pausedUntil", "9223372036854775808", false,
       [](const Settings& s) { EXPECT_EQ(s.paused_until, std::nullopt); }},
      {"serviceUrl", "null", false,
       [&](const Settings& s) { EXPECT_EQ(s.service_url, defaults.service_url); }},
      {"launchAtLogin", "true x", false,
       [](const Settings& s) { EXPECT_FALSE(s.launch_at_login); }},
      {"launchAtLogin", " \r\n true\t\n", true,
       [](const Settings& s) { EXPECT_TRUE(s.launch_at_login); }},
      {"readingLanguages", "[\"en\",1]", false,
       [](const Settings& s) { EXPECT_TRUE(s.reading_languages.empty()); }},
  };
  for (const Case& c : cases) {
    // Without this, a row from the previous case would still be there and could add a second
    // warning.
    exec("DELETE FROM settings");
    put_row("answerLanguage", "\"ja\"");  // a good row beside the bad one still loads
    put_row(c.key, c.value);
    // Must exist before load() runs, or the warnings it logs would be missed.
    log::Capture capture;
    const Settings loaded = load();
    EXPECT_EQ(loaded.answer_language, "ja") << c.key << " " << c.value;
    c.check(loaded);
    const auto warnings = setting_warnings(capture);
    if (c.accepted) {
      EXPECT_TRUE(warnings.empty()) << c.key << " " << c.value;
    } else {
      // ASSERT rather than EXPECT, because warnings[0] is read next and the vector may be empty.
      ASSERT_EQ(warnings.size(), 1u) << c.key << " " << c.value;
      EXPECT_TRUE(warnings[0].ends_with(
          " WARN ignoring a stored setting this build can't read key=" + c.key))
          << warnings[0];
    }
  }
}

// Keys match by exact case, so AnswerLanguage is as unknown as the cursor key. The cursor's value
// isn't JSON, yet draws no warning, since the key alone decides that the row is passed over.
TEST_F(SettingsTest, LoadIgnoresKeysItDoesNotKnowWithoutAWarning) {
  put_row("sync.memo.cursor", "not json");
  put_row("AnswerLanguage", "\"de\"");
  log::Capture capture;
  EXPECT_EQ(load(), Settings::defaults());
  EXPECT_TRUE(setting_warnings(capture).empty());
}

TEST_F(SettingsTest, LoadFailsOnARowThatIsNotText) {
  // SQLite's column affinity doesn't convert blobs, so the value keeps its BLOB class. That is an
  // error from the database layer, not an unreadable setting, and it stops the whole load.
  exec("INSERT INTO settings VALUES ('answerLanguage', x'22646522')");
  auto loaded = settings().load_settings();
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(SettingsTest, SaveIsAllOrNothing) {
  // Fills every row first, so the second save updates existing rows. The trigger fires on UPDATE
  // and would stay silent for plain inserts.
  ASSERT_TRUE(settings().save_settings(Settings::defaults()));
  // Refuse the write of one key in the middle of the batch.
  exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON settings WHEN new.key = 'launchAtLogin' "
      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // RAISE(ABORT) undoes just the statement that hit it. Keys written earlier in the batch go back
  // to their old values only if the save wraps them all in one transaction.
  auto saved = settings().save_settings(changed_settings());
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().display(), "database error: refused");
  exec("DROP TRIGGER refuse");
  EXPECT_EQ(load(), Settings::defaults()) << "keys before the failure were rolled back";
}

TEST_F(SettingsTest, SingleKeysSetGetAndDelete) {
  EXPECT_EQ(settings().get_setting("sync.memo.cursor").value(), std::nullopt);
  // A null value means delete, so no row is written for it.
  ASSERT_TRUE(settings().set_setting("sync.memo.cursor", nullptr))
      << "deleting a missing row is fine";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), "0");

  // The line break is stored as the two characters \n inside a quoted JSON string, and reading it
  // back restores the real one.
  ASSERT_TRUE(settings().set_setting("sync.memo.cursor", "abc\n"));
  EXPECT_EQ(stored("sync.memo.cursor"), "\"abc\\n\"");
  EXPECT_EQ(settings().get_setting("sync.memo.cursor").value(), nlohmann::json("abc\n"));

  // The braces build an object from the two pairs, and {true} becomes a one-element array. The
  // stored text has a before b because the library sorts object keys.
  ASSERT_TRUE(settings().set_setting("sync.memo.cursor", nlohmann::json{{"b", 1}, {"a", {true}}}));
  EXPECT_EQ(stored("sync.memo.cursor"), R"({"a":[true],"b":1})");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), "1");

  ASSERT_TRUE(settings().set_setting("sync.memo.cursor", nullptr));
  EXPECT_EQ(settings().get_setting("sync.memo.cursor").value(), std::nullopt);
}

TEST_F(SettingsTest, GetReportsAnUnparsableValueAsJson) {
  put_row("sync.memo.cursor", "{broken");
  auto value = settings().get_setting("sync.memo.cursor");
  // The caller asked for this one key, so the parse failure is returned to it instead of being
  // logged and skipped as in load_settings.
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().kind(), StoreError::Kind::Json);
  EXPECT_TRUE(value.error().display().starts_with("couldn't read or write stored JSON: "));
}

TEST_F(SettingsTest, UpsertReplacesAnExistingKey) {
  // Calls the row helper directly on a connection, without SettingsTable. The second write changes
  // both the value and its JSON type, from a number to a string, in the same row.
  store().impl().with_connection([](sqlite::Connection& c) {
    ASSERT_TRUE(upsert_setting(c, "k", 1));
    ASSERT_TRUE(upsert_setting(c, "k", "two"));
  });
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), "1");
  EXPECT_EQ(stored("k"), "\"two\"");
}

}  // namespace
}  // namespace quarn::store
