/*
 * Checks how Settings are written to JSON, read back and patched, and how empty languages are
 * filled and excluded applications matched. settings_from_json accepts an object by key or an
 * array by position and returns either a record or an error. apply_patch combines a JSON object
 * with the current record and returns a new record, leaving the current one as it was. A record
 * with no default values serves as the starting point of many tests, and one table of failing
 * values is run through both reading and patching.
 */
#include "quarn/core/settings.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/json.hpp"

namespace quarn::core {
namespace {

using nlohmann::json;

// A record that differs from the defaults in every member.
Settings customised() {
  // A member that is lost or reset shows up against this record, where a default record would hide
  // it. A new member of Settings therefore needs a non-default value here as well.
  Settings settings;
  settings.answer_language = "ja";
  settings.second_answer_language = "de";
  settings.reading_languages = {"en", "fr"};
  settings.gestures = GestureSettings{.hover_enabled = false,
                                      .tap_mode = TapMode::double_,
                                      .trigger_key = TriggerKey::right_ctrl,
                                      .area_hold_enabled = false,
                                      .selection_hotkey = "Ctrl+Shift+L",
                                      .area_hotkey = "Win+A",
                                      .screen_hotkey = "Alt+T",
                                      .save_hotkey = "Ctrl+S"};
  settings.excluded_apps = {"KeePass.exe"};
  settings.history_retention = HistoryRetention::days7;
  settings.launch_at_login = true;
  settings.appearance = Appearance::dark;
  // Too large for 32 bits, so a narrowing on the way through JSON would show.
  settings.paused_until = 1'700'000'000'000;
  settings.onboarding_completed = true;
  settings.service_url = "https://staging.quarn.app";
  return settings;
}

// A result that unexpectedly succeeds gives "(read)", which matches no expected message, so the
// comparison fails without calling error() on a result that holds a value.
std::string failure_of(const Result<Settings, SettingsError>& result) {
  return result ? std::string("(read)") : result.error().display();
}

TEST(SettingsJson, DefaultsWriteEveryMemberWithKeysInByteOrder) {
  // The text is compared byte for byte, so it also fixes the lack of white space and that an unset
  // pausedUntil is written as null, not left out. Nested keys are sorted too: areaHoldEnabled
  // precedes areaHotkey because l sorts before t. The address is spliced in from the constant.
  const std::string expected =
      R"({"answerLanguage":"","appearance":"system","excludedApps":[],)"
      R"("gestures":{"areaHoldEnabled":true,"areaHotkey":"Ctrl+Alt+A","hoverEnabled":true,)"
      R"("saveHotkey":"Ctrl+Alt+S","screenHotkey":"Ctrl+Alt+T","selectionHotkey":"Ctrl+Alt+G",)"
      R"("tapMode":"single","triggerKey":"ctrl"},"historyRetention":"forever",)"
      R"("launchAtLogin":false,"onboardingCompleted":false,"pausedUntil":null,)"
      R"("readingLanguages":[],"secondAnswerLanguage":"","serviceUrl":")" +
      std::string(kDefaultServiceUrl) + R"("})";
  EXPECT_EQ(quarn::json::write(settings_to_json(Settings::defaults())), expected);
  EXPECT_EQ(Settings::defaults().gestures, GestureSettings::defaults());
}

TEST(SettingsJson, EveryMemberRoundTrips) {
  const Settings settings = customised();
  json written = settings_to_json(settings);
  // The words are checked on their own because a round trip would also pass if writer and reader
  // shared a wrong word.
  EXPECT_EQ(written["gestures"]["tapMode"], "double");
  EXPECT_EQ(written["gestures"]["triggerKey"], "rightCtrl");
  EXPECT_EQ(written["historyRetention"], "days7");
  EXPECT_EQ(written["pausedUntil"], 1'700'000'000'000);
  EXPECT_EQ(settings_from_json(written), settings);
  // Going through text changes the number's type: nlohmann parses a non-negative integer as
  // unsigned, and the reader has to accept pausedUntil in that form.
  EXPECT_EQ(settings_from_json(json::parse(quarn::json::write(written))), settings);
}

// These words are the stored form of the enumerators. Renaming one makes earlier records
// unreadable, since an unknown word is a failure and doesn't fall back to the default.
TEST(SettingsJson, EnumerationWordsInTableOrder) {
  EXPECT_EQ(enum_word(HistoryRetention::forever), "forever");
  EXPECT_EQ(enum_word(HistoryRetention::days90), "days90");
  EXPECT_EQ(enum_word(HistoryRetention::days30), "days30");
  EXPECT_EQ(enum_word(HistoryRetention::none), "none");
  EXPECT_EQ(enum_word(Appearance::light), "light");
  EXPECT_EQ(enum_word(TapMode::single), "single");
  EXPECT_EQ(enum_word(TriggerKey::ctrl), "ctrl");
}

TEST(SettingsFromJson, ObjectMembersMissingTakeDefaultsAndUnknownKeysAreSkipped) {
  // TapMode and AnswerLanguage differ from real keys only in case and hold values of the wrong
  // type. They would fail if keys were matched loosely or if the values of unknown keys were
  // checked.
  auto read = settings_from_json(json::parse(R"({
      "appearance": "light",
      "gestures": {"saveHotkey": "Ctrl+Q", "TapMode": 12, "extra": [1]},
      "AnswerLanguage": 5, "future": {"anything": null}})"));
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful read. The assertion also leaves the test before the dereference below.
  ASSERT_TRUE(read) << read.error().display();
  Settings expected;
  expected.appearance = Appearance::light;
  expected.gestures.save_hotkey = "Ctrl+Q";
  EXPECT_EQ(*read, expected);
  EXPECT_EQ(settings_from_json(json::object()), Settings::defaults());
}

TEST(SettingsFromJson, ArrayFormReadsByPosition) {
  // Positions follow the order used in customised(), with gestures fourth, and not the byte order
  // of the keys. Both arrays stop early, and the members they don't reach keep their defaults.
  // Inserting a member anywhere but at the end would change what existing arrays mean.
  auto read = settings_from_json(json::parse(
      R"(["fr", "en", ["fr"], [false, "double", "rightCtrl"], ["a.exe"], "none", true])"));
  ASSERT_TRUE(read) << read.error().display();
  Settings expected;
  expected.answer_language = "fr";
  expected.second_answer_language = "en";
  expected.reading_languages = {"fr"};
  expected.gestures.hover_enabled = false;
  expected.gestures.tap_mode = TapMode::double_;
  expected.gestures.trigger_key = TriggerKey::right_ctrl;
  expected.excluded_apps = {"a.exe"};
  expected.history_retention = HistoryRetention::none;
  expected.launch_at_login = true;
  EXPECT_EQ(*read, expected);
}

TEST(SettingsFromJson, EnumerationsAcceptAWordOrASingleKeyMapWithNull) {
  // The map form stands for its key, so {"dark": null} reads like "dark", at the top level and
  // inside gestures alike. The null is required: {"dark": 1} is among the failures below.
  auto read = settings_from_json(json::parse(R"({"appearance": {"dark": null},
      "gestures": {"tapMode": {"double": null}}, "historyRetention": "days30"})"));
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->appearance, Appearance::dark);
  EXPECT_EQ(read->gestures.tap_mode, TapMode::double_);
  EXPECT_EQ(read->history_retention, HistoryRetention::days30);
}

TEST(SettingsFromJson, PausedUntilCoversTheSigned64BitRange) {
  // Both ends of the range are read exactly. One more than the largest value, 9223372036854775808,
  // is a failure in the table below.
  const std::pair<std::string_view, std::optional<std::int64_t>> cases[] = {
      {R"({"pausedUntil": null})", std::nullopt},
      {R"({"pausedUntil": 9223372036854775807})", INT64_MAX},
      {R"({"pausedUntil": -9223372036854775808})", INT64_MIN},
      {R"({"pausedUntil": 0})", 0},
  };
  for (const auto& [text, paused_until] : cases) {
    auto read = settings_from_json(json::parse(text));
    ASSERT_TRUE(read) << text << ": " << read.error().display();
    EXPECT_EQ(read->paused_until, paused_until) << text;
  }
}

// The value must be well-formed JSON, because json::parse throws on anything else before the
// reader is reached. The failure is the complete message, compared as a whole. Both views point at
// string literals, which live as long as the program.
struct FailureCase {
  std::string_view value;  // JSON text of the value read or of the patch
  std::string_view failure;
};

// Each case fails the same way whether read directly or applied as a patch
// to customised settings.
const FailureCase kFailures[] = {
    {R"({"appearance": "Dark"})",
     "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
    {R"({"gestures": {"tapMode": "Double"}})",
     "unknown variant `Double`, expected `single` or `double`"},
    {R"({"gestures": {"triggerKey": "leftCtrl"}})",
     "unknown variant `leftCtrl`, expected `ctrl` or `rightCtrl`"},
    {R"({"historyRetention": "days1"})",
     "unknown variant `days1`, expected one of `forever`, `days90`, `days30`, `days7`, `none`"},
    {R"({"historyRetention": 3})", "invalid type: integer `3`, expected string or map"},
    {R"({"appearance": ["dark"]})", "invalid type: sequence, expected string or map"},
    {R"({"appearance": true})", "invalid type: boolean `true`, expected string or map"},
    {R"({"appearance": null})", "invalid type: null, expected string or map"},
    {R"({"appearance": {"dark": 1}})", "invalid type: integer `1`, expected unit"},
    {R"({"appearance": {"dark": "x"}})", R"(invalid type: string "x", expected unit)"},
    {R"({"appearance": {}})", "invalid value: map, expected map with a single key"},
    {R"({"appearance": {"dark": null, "light": null}})",
     "invalid value: map, expected map with a single key"},
    {R"({"appearance": {"Dark": null}})",
     "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
    {R"({"launchAtLogin": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
    {R"({"onboardingCompleted": 1})", "invalid type: integer `1`, expected a boolean"},
    {R"({"answerLanguage": null})", "invalid type: null, expected a string"},
    {R"({"serviceUrl": {"a": 1}})", "invalid type: map, expected a string"},
    {R"({"gestures": {"saveHotkey": false}})", "invalid type: boolean `false`, expected a string"},
    {R"({"readingLanguages": "en"})", R"(invalid type: string "en", expected a sequence)"},
    {R"({"excludedApps": ["a.exe", 5]})", "invalid type: integer `5`, expected a string"},
    {R"({"excludedApps": null})", "invalid type: null, expected a sequence"},
    {R"({"gestures": null})", "invalid type: null, expected struct GestureSettings"},
    {R"({"gestures": "fast"})", R"(invalid type: string "fast", expected struct GestureSettings)"},
    {R"({"gestures": [true, "single", "ctrl", true, "a", "b", "c", "d", "e"]})",
     "invalid length 9, expected fewer elements in array"},
    {R"({"pausedUntil": 1.5})", "invalid type: floating point `1.5`, expected i64"},
    {R"({"pausedUntil": "soon"})", R"(invalid type: string "soon", expected i64)"},
    {R"({"pausedUntil": 9223372036854775808})",
     "invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"pausedUntil": 18446744073709551615})",
     "invalid value: integer `18446744073709551615`, expected i64"},
    {R"({"answerLanguage": "say \"hi\"\\\n", "launchAtLogin": "no"})",
     R"(invalid type: string "no", expected a boolean)"},
    // members are read in ascending byte order of their keys
    {R"({"launchAtLogin": "no", "appearance": "Dark"})",
     "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
    {R"("dark")", R"(invalid type: string "dark", expected struct Settings)"},
    {"null", "invalid type: null, expected struct Settings"},
    {"7", "invalid type: integer `7`, expected struct Settings"},
    {"true", "invalid type: boolean `true`, expected struct Settings"},
    {R"(["en", "zh-Hans", [], {}, [], "forever", false, "system", null, false, "u", "extra"])",
     "invalid length 12, expected fewer elements in array"},
    {R"(["en", 3])", "invalid type: integer `3`, expected a string"},
};

TEST(SettingsFromJson, FailsWithTheFirstFailingMembersText) {
  // When two members are wrong, the key that sorts first is reported, whatever the order in the
  // text: appearance comes before launchAtLogin. A record has 11 positions and its gestures 8, so
  // the arrays of 12 and 9 elements are one too long. An integer beyond the signed range is an
  // invalid value, while 1.5 is an invalid type.
  for (const auto& c : kFailures) {
    EXPECT_EQ(failure_of(settings_from_json(json::parse(c.value))), c.failure) << c.value;
  }
}

TEST(SettingsFromJson, DescribesStringsWithEscapes) {
  // nlohmann turns a braced list of pairs that start with a string into an object, so this is a
  // record with one member. The quote, backslash and newline are escaped in the message, which
  // keeps it on one line.
  EXPECT_EQ(failure_of(settings_from_json(json{{"launchAtLogin", "a\"b\\c\n"}})),
            R"(invalid type: string "a\"b\\c\n", expected a boolean)");
}

TEST(GestureSettingsFromJson, ReadsOnItsOwn) {
  auto read = gesture_settings_from_json(json::parse(R"({"areaHotkey": "Win+Z"})"));
  ASSERT_TRUE(read);
  GestureSettings expected;
  expected.area_hotkey = "Win+Z";
  EXPECT_EQ(*read, expected);
  // Parentheses make this a plain number, where braces could make a one-element array. 3.25 has an
  // exact binary form, so its printed text is predictable.
  auto wrong = gesture_settings_from_json(json(3.25));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().display(),
            "invalid type: floating point `3.25`, expected struct GestureSettings");
}

TEST(MergeJsonPatch, ObjectsMergeAndEverythingElseReplaces) {
  // Merging goes deeper only where target and patch both hold an object at the same place;
  // otherwise the patch's value takes over, arrays included. JSON Merge Patch differs in that null
  // removes a member there. Here the null stays, so a patch that sets answerLanguage to null fails
  // when the result is read.
  const struct {
    std::string_view target, patch, merged;
  } cases[] = {
      {R"({"a":1,"b":{"c":1,"d":2}})", R"({"b":{"d":3,"e":4}})",
       R"({"a":1,"b":{"c":1,"d":3,"e":4}})"},
      {R"({"a":{"b":{"c":1}}})", R"({"a":{"b":{"d":2}}})", R"({"a":{"b":{"c":1,"d":2}}})"},
      {R"({"a":[1,2,3]})", R"({"a":[4]})", R"({"a":[4]})"},
      {R"({"a":1})", R"({"a":null})", R"({"a":null})"},  // null sets, never removes
      {R"({"a":{"b":1}})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"({"a":[1]})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
      {R"({"a":1})", R"([2])", R"([2])"},
      {R"([1])", R"({"a":1})", R"({"a":1})"},
      {R"("x")", R"(null)", R"(null)"},
  };
  for (const auto& c : cases) {
    json target = json::parse(c.target);
    merge_json_patch(target, json::parse(c.patch));
    // Comparing parsed values makes key order and spacing in the table irrelevant.
    EXPECT_EQ(target, json::parse(c.merged)) << c.target << " + " << c.patch;
  }
}

TEST(ApplyPatch, ChangesOnlyWhatThePatchNames) {
  const Settings current = customised();
  // Each row pairs a patch with the same change made directly on the record. The lambdas capture
  // nothing, which lets them convert to plain function pointers.
  const struct {
    std::string_view patch;
    void (*change)(Settings&);
  } cases[] = {
      {"{}", [](Settings&) {}},
      {R"({"gestures": {"tapMode": "single"}})",
       [](Settings& s) { s.gestures.tap_mode = TapMode::single; }},
      {R"({"readingLanguages": ["ko"]})", [](Settings& s) { s.reading_languages = {"ko"}; }},
      {R"({"excludedApps": []})", [](Settings& s) { s.excluded_apps.clear(); }},
      {R"({"pausedUntil": null})", [](Settings& s) { s.paused_until.reset(); }},
      {R"({"pausedUntil": 42})", [](Settings& s) { s.paused_until = 42; }},
      {R"({"appearance": {"light": null}, "launchAtLogin": false})",
       [](Settings& s) {
         // The current appearance is written as a word, not an object, so {"light": null} replaces
         // it whole and remains a map with a single key.
         s.appearance = Appearance::light;
         s.launch_at_login = false;
       }},
      // a gestures value that is not an object replaces the whole record:
      // members the array does not reach take their defaults
      {R"({"gestures": [true]})",
       [](Settings& s) {
         s.gestures = GestureSettings::defaults();
         // True is the default as well, so this only mirrors the array's one element. What the row
         // proves is that the double tap and the custom hotkeys of customised() are gone.
         s.gestures.hover_enabled = true;
       }},
      // unknown members are carried along and skipped, never a failure
      {R"({"answerlanguage": "xx", "gestures": {"TapMode": "single", "new": 1}, "later": []})",
       [](Settings&) {}},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row keeps one row's change out of the next.
    Settings expected = current;
    c.change(expected);
    auto patched = current.apply_patch(json::parse(c.patch));
    ASSERT_TRUE(patched) << c.patch << ": " << patched.error().display();
    EXPECT_EQ(*patched, expected) << c.patch;
  }
}

TEST(ApplyPatch, DefaultGesturesKeepTheirOtherMembersWhenOneChanges) {
  auto patched =
      Settings::defaults().apply_patch(json::parse(R"({"gestures":{"tapMode":"double"}})"));
  ASSERT_TRUE(patched);
  GestureSettings expected;
  expected.tap_mode = TapMode::double_;
  EXPECT_EQ(patched->gestures, expected);
  // The array replaces all gestures, and save_hotkey then comes from the defaults. Starting from a
  // default record, that gives the same value as keeping it.
  auto hover_off = Settings::defaults().apply_patch(json::parse(R"({"gestures":[false]})"));
  ASSERT_TRUE(hover_off);
  EXPECT_FALSE(hover_off->gestures.hover_enabled);
  EXPECT_EQ(hover_off->gestures.save_hotkey, "Ctrl+Alt+S");
}

TEST(ApplyPatch, AFailingPatchChangesNothingAndReportsTheFirstFailure) {
  const Settings current = customised();
  for (const auto& c : kFailures) {
    const json patch = json::parse(c.value);
    // The array form reads a record, but a patch must be an object.
    const std::string_view failure =
        patch.is_array() ? "invalid type: sequence, expected struct Settings" : c.failure;
    // The other rows keep their message although the patch is combined with customised() first, so
    // its valid members neither hide the failing one nor get reported before it. For ["en", 3] the
    // array itself is reported and not the integer inside.
    EXPECT_EQ(failure_of(current.apply_patch(patch)), failure) << c.value;
  }
  // a patch whose good member comes first still applies nothing
  auto patched = current.apply_patch(json::parse(R"({"answerLanguage":"ko","launchAtLogin":7})"));
  // answerLanguage sorts before launchAtLogin, so "ko" is acceptable by the time 7 fails. The
  // result then holds only the error, with no partly changed record.
  ASSERT_FALSE(patched);
  EXPECT_EQ(current, customised());
}

TEST(ApplyPatch, RefusesAPatchThatIsNotAnObject) {
  // Any other value would replace the whole record: every setting back to
  // its default, the service address and the excluded apps included.
  const Settings current = customised();
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "invalid type: sequence, expected struct Settings"},
      {R"(["fr"])", "invalid type: sequence, expected struct Settings"},
      {"null", "invalid type: null, expected struct Settings"},
      {R"("dark")", R"(invalid type: string "dark", expected struct Settings)"},
      {"7", "invalid type: integer `7`, expected struct Settings"},
  };
  for (const auto& [patch, failure] : cases) {
    EXPECT_EQ(failure_of(current.apply_patch(json::parse(patch))), failure) << patch;
  }
  // An object without members is still an object, so it is accepted and changes nothing.
  EXPECT_EQ(current.apply_patch(json::object()), current);
}

TEST(ApplyPatch, RefusesNestingDeeperThanTheReaderAllows) {
  // Built without recursion, as a hostile page would send it.
  auto nested = [](std::size_t depth) {
    // The pointer moves to each newly inserted object, and the objects above it are not touched
    // again, so it stays valid. A depth of 3 gives {"gestures":{"gestures":{"gestures":{}}}}, one
    // object more than the depth.
    json patch = json::object();
    json* inner = &patch;
    for (std::size_t i = 0; i < depth; ++i) inner = &((*inner)["gestures"] = json::object());
    return patch;
  };
  const json deep = nested(2'000);
  // Only the outermost gestures is a known member. The levels below it are unknown keys that would
  // otherwise be skipped, yet their depth still counts, and the outcome is an ordinary error.
  EXPECT_EQ(failure_of(Settings::defaults().apply_patch(deep)), "recursion limit exceeded");
  EXPECT_EQ(failure_of(settings_from_json(deep)), "recursion limit exceeded");
  EXPECT_EQ(gesture_settings_from_json(deep).error().display(), "recursion limit exceeded");
  json deep_list = json::array();
  // Each turn wraps the list in one more array, and moving it avoids copying the levels already
  // built.
  for (int i = 0; i < 2'000; ++i) deep_list = json::array({std::move(deep_list)});
  EXPECT_EQ(failure_of(Settings::defaults().apply_patch({{"excludedApps", deep_list}})),
            "recursion limit exceeded");
  // Shallow nesting reads as before: gestures inside gestures is an unknown member.
  EXPECT_TRUE(Settings::defaults().apply_patch(nested(3)).has_value());
}

TEST(ApplyPatch, LargeValuesAndInvalidUtf8AreCarriedUnchanged) {
  // FF never occurs in UTF-8, and C3 needs a continuation byte, which the bracket is not. By
  // default nlohmann throws when it writes such a string as text, so the patch has to pass through
  // as values.
  const std::string invalid = "\xFF\xC3(";
  std::vector<std::string> many(10'000, "en");
  json patch = {{"readingLanguages", many},
                {"answerLanguage", invalid},
                {"serviceUrl", std::string(1 << 20, 'u')}};
  auto patched = Settings::defaults().apply_patch(patch);
  ASSERT_TRUE(patched);
  EXPECT_EQ(patched->reading_languages, many);
  EXPECT_EQ(patched->answer_language, invalid);
  // Only the size is compared, so a failure prints two numbers and not a megabyte of text.
  EXPECT_EQ(patched->service_url.size(), 1u << 20);
}

TEST(FillLanguageDefaults, FillsOnlyEmptyLanguages) {
  // An empty answer language takes the first system language that is recognised, or en if there is
  // none: xx-YY is passed over and ja-JP gives ja. The region is dropped, except that zh-TW
  // selects zh-Hant. An empty second language becomes en, or zh-Hans when the answer is English,
  // and EN-US counts as English despite its case.
  const struct {
    std::string_view answer, second;
    std::vector<std::string> system;
    std::string_view filled_answer, filled_second;
  } cases[] = {
      {"", "", {}, "en", "zh-Hans"},          {"", "", {"xx-YY", "ja-JP", "de"}, "ja", "en"},
      {"", "", {"zh-TW"}, "zh-Hant", "en"},   {"", "", {"en-GB"}, "en", "zh-Hans"},
      {"", "", {"tlh", ""}, "en", "zh-Hans"}, {"fr", "", {"de"}, "fr", "en"},
      {"EN-US", "", {}, "EN-US", "zh-Hans"},  // kept as written, still English
      {"xx", "", {"ja"}, "xx", "en"},         // not a table code, kept anyway
      {"", "de", {"en"}, "en", "de"},         {"ko", "ja", {"en"}, "ko", "ja"},
  };
  for (const auto& c : cases) {
    Settings settings = customised();
    settings.answer_language = c.answer;
    settings.second_answer_language = c.second;
    // Copied after the inputs are set and before the call, so a change to any member other than
    // the two languages fails the comparison.
    Settings expected = settings;
    expected.answer_language = c.filled_answer;
    expected.second_answer_language = c.filled_second;
    fill_language_defaults(settings, c.system);
    EXPECT_EQ(settings, expected) << c.answer << "/" << c.second;
  }
}

TEST(IsExcludedApp, WholeNamesWithAsciiCaseFolding) {
  Settings settings;
  // With an empty list nothing is excluded, not even the empty name.
  EXPECT_FALSE(settings.is_excluded_app("keepass.exe"));
  EXPECT_FALSE(settings.is_excluded_app(""));
  settings.excluded_apps = {"keepass.exe", "écrit.exe"};
  // The given name is compared as it stands: a path is not cut down to its file name and a
  // trailing space is not trimmed. É and é are the bytes C3 89 and C3 A9, which ASCII folding
  // leaves different.
  const std::pair<std::string_view, bool> cases[] = {
      {"keepass.exe", true}, {"KEEPASS.EXE", true},   {"KeePass.Exe", true},
      {"keepass", false},    {"keepass.exe ", false}, {"C:\\Apps\\keepass.exe", false},
      {"écrit.exe", true},   {"Écrit.exe", false},  // non-ASCII letters are not folded
      {"", false},
  };
  for (const auto& [name, excluded] : cases) {
    EXPECT_EQ(settings.is_excluded_app(name), excluded) << name;
  }
}

}  // namespace
}  // namespace quarn::core
