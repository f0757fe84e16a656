#include "quarn/core/language.hpp"

#include <gtest/gtest.h>

namespace quarn::core {
namespace {

using Strings = std::vector<std::string>;

TEST(VoiceInfo, BuiltWithCopiesAndSkipOff) {
  std::string name = "Aria";
  VoiceInfo voice(name, "en-US", -3);
  name = "changed";
  EXPECT_EQ(voice.name, "Aria");
  EXPECT_EQ(voice.language, "en-US");
  EXPECT_EQ(voice.score, -3);
  EXPECT_FALSE(voice.skip);
}

TEST(AnswerLanguages, TableHoldsTheFourteenRowsInOrder) {
  const auto table = answer_languages();
  ASSERT_EQ(table.size(), 14u);
  EXPECT_EQ(table.front(), (AnswerLanguage{"zh-Hans", "中文（简体）", "Simplified Chinese"}));
  EXPECT_EQ(table[1], (AnswerLanguage{"zh-Hant", "中文（繁體）", "Traditional Chinese"}));
  EXPECT_EQ(table[2].code, "en");
  EXPECT_EQ(table[12], (AnswerLanguage{"vi", "Tiếng Việt", "Vietnamese"}));
  EXPECT_EQ(table.back(), (AnswerLanguage{"th", "ไทย", "Thai"}));
}

TEST(FindAnswerLanguage, MapsTagsToRows) {
  struct Case {
    const char* tag;
    const char* code;  // nullptr for none
  };
  const Case cases[] = {
      {"EN", "en"},           {"en", "en"},         {"en-GB", "en"},
      {"zh-TW", "zh-Hant"},   {"zh-HK", "zh-Hant"}, {"zh-Hant-TW", "zh-Hant"},
      {"ZH-hant", "zh-Hant"}, {"zh", "zh-Hans"},    {"zh-CN", "zh-Hans"},
      {"zh-SG", "zh-Hans"},   {"zh_TW", "zh-Hans"}, {"zhx", "zh-Hans"},
      {"pt-BR", "pt"},        {"de_AT", "de"},      {"nl", nullptr},
      {"", nullptr},          {"-", nullptr},       {"\xff", nullptr},
  };
  for (const Case& c : cases) {
    auto row = find_answer_language(c.tag);
    if (c.code == nullptr) {
      EXPECT_FALSE(row.has_value()) << c.tag;
    } else {
      ASSERT_TRUE(row.has_value()) << c.tag;
      EXPECT_EQ(row->code, c.code) << c.tag;
    }
  }
}

TEST(LanguageNames, FallBackFromTheTablesToTheTag) {
  EXPECT_EQ(language_english_name("nl-BE"), "Dutch");
  EXPECT_EQ(language_english_name("no"), "no");
  EXPECT_EQ(language_english_name("sw"), "sw");
  EXPECT_EQ(language_english_name("zh-TW"), "Traditional Chinese");
  EXPECT_EQ(language_english_name("LA"), "Latin");
  EXPECT_EQ(language_native_name("de-AT"), "Deutsch");
  EXPECT_EQ(language_native_name("uk"), "uk");
  EXPECT_EQ(language_native_name(""), "");
}

TEST(DirectionLabel, UsesShortCodes) {
  EXPECT_EQ(direction_label("en-US", "zh-Hans"), "EN → 中文");
  EXPECT_EQ(direction_label("pt-BR", "ja"), "PT → 日本語");
  EXPECT_EQ(direction_label("ko_KR", "de"), "한국어 → DE");
  EXPECT_EQ(direction_code(""), "");
}

TEST(SameLanguage, ComparesPrimarySubtags) {
  EXPECT_TRUE(same_language("en_GB", "EN-us"));
  EXPECT_TRUE(same_language("", ""));
  EXPECT_TRUE(same_language("zh-Hans", "zh-Hant"));
  EXPECT_FALSE(same_language("en", "eng"));
  EXPECT_FALSE(same_language("nb", "no"));
  // Full Unicode lower-casing, not only ASCII.
  EXPECT_TRUE(same_language("ÉN", "én-x"));
}

TEST(FlipTargetLanguage, SwitchesBetweenTheTwoAnswerLanguages) {
  EXPECT_EQ(flip_target_language("en", "en", "en-GB"), std::nullopt);
  EXPECT_EQ(flip_target_language("en", "en", "zh-Hans"), "zh-Hans");
  EXPECT_EQ(flip_target_language("ja", "en", "zh-Hans"), "en");
  EXPECT_EQ(flip_target_language("zh-Hans", "en", "zh-Hans"), "en");
  // Without a second language there is nothing to flip to.
  EXPECT_EQ(flip_target_language("en", "en", ""), std::nullopt);
  EXPECT_EQ(flip_target_language("en", "en", "  "), std::nullopt);
}

TEST(SecondLanguageCopy, NamesTheAnswerLanguage) {
  EXPECT_EQ(second_language_copy("en", "EN-gb"),
            "Same as the answer language — the ⇄ chip on the panel is hidden until this differs");
  EXPECT_EQ(second_language_copy("de", "en"),
            "Used when the text you point at is already in Deutsch. The ⇄ chip on the panel "
            "switches any entry between the two");
}

TEST(SpeechLocaleFor, PrefersTheTableLocale) {
  struct Case {
    const char* tag;
    const char* locale;
  };
  const Case cases[] = {
      {"ZH", "zh-CN"},        {"zh-Hans", "zh-CN"}, {"zh-sg", "zh-CN"}, {"zh-Hant", "zh-TW"},
      {"ZH-HK", "zh-TW"},     {"en-GB", "en-GB"},   {"En", "en-US"},    {"no", "nb-NO"},
      {"sw", "sw"},           {"zh_TW", "zh_TW"},   {"pt", "pt-BR"},    {"", ""},
      {"SR-Latn", "SR-Latn"},
  };
  for (const Case& c : cases) EXPECT_EQ(speech_locale_for(c.tag), c.locale) << c.tag;
}

TEST(PickVoice, PrefersTheExactLocaleThenThePrimarySubtag) {
  const std::vector<VoiceInfo> voices{{"Hazel", "en-GB", 3}, {"Zira", "en-US", 1}};
  EXPECT_EQ(pick_voice(voices, "en")->name, "Zira");  // the exact locale beats a higher score
  const std::vector<VoiceInfo> equal{{"First", "EN-us", 3}, {"Second", "en-US", 3}};
  EXPECT_EQ(pick_voice(equal, "en")->name, "First");
  EXPECT_EQ(pick_voice(voices, "en-AU")->name, "Hazel");  // same primary, highest score
  std::vector<VoiceInfo> flagged{{"Hidden", "en-US", 9}};
  flagged[0].skip = true;
  EXPECT_EQ(pick_voice(flagged, "en"), std::nullopt);
  EXPECT_EQ(pick_voice(voices, "sw"), std::nullopt);
  EXPECT_EQ(pick_voice({}, "en"), std::nullopt);
  const std::vector<VoiceInfo> chinese{{"Yating", "zh-TW", 2}, {"Huihui", "zh-CN", 1}};
  EXPECT_EQ(pick_voice(chinese, "zh-Hans")->name, "Huihui");
  EXPECT_EQ(pick_voice(chinese, "zh-HK")->name, "Yating");
  // Only "-" separates a voice's primary subtag.
  const std::vector<VoiceInfo> underscored{{"Odd", "en_US", 5}};
  EXPECT_EQ(pick_voice(underscored, "en"), std::nullopt);
}

TEST(ReadingLanguages, ComeFromTheSettingOrTheSystem) {
  EXPECT_EQ(resolve_reading_languages(Strings{"", "  "}, Strings{"en-US", "zh-Hans-CN"}, "zh-Hans"),
            (Strings{"en", "zh"}));
  EXPECT_EQ(resolve_reading_languages(Strings{"ja", "JA-jp"}, Strings{"en-US"}, "de"),
            (Strings{"ja"}));
  EXPECT_EQ(resolve_reading_languages({}, {}, "de_AT"), (Strings{"de"}));
  EXPECT_EQ(resolve_reading_languages({}, {}, ""), Strings{});
  EXPECT_EQ(distinct_primary_tags(Strings{" fr-CA ", "FR", "", "-x", "pt_BR"}),
            (Strings{"fr", "pt"}));
}

TEST(LanguageInList, MatchesThePrimarySubtag) {
  const Strings list{"en", "zh"};
  EXPECT_TRUE(language_in_list("zh-Hant", list));
  EXPECT_TRUE(language_in_list("EN_us", list));
  EXPECT_FALSE(language_in_list("de", list));
  EXPECT_FALSE(language_in_list("", list));
  EXPECT_FALSE(language_in_list(std::nullopt, list));
  EXPECT_FALSE(language_in_list(" en", list));  // the tag is not trimmed
}

}  // namespace
}  // namespace quarn::core
