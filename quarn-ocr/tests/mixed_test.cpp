/*
 * Checks how language tags steer the choice and order of recognition languages, and whether the
 * text of a further pass is worth taking. A tag is parsed to a language and an optional script;
 * that pair decides which scripts a language can read, which installed tags count as duplicates
 * and in what order they are tried. The pass plan builds on that order and drops languages that
 * add no new script. The later tests judge results instead: token widths within a line, and a
 * candidate text against the current one.
 */
#include "quarn/ocr/mixed.hpp"

#include <gtest/gtest.h>

#include "quarn/base/utf8.hpp"

namespace quarn::ocr {
namespace {

using Tags = std::vector<std::string>;

TEST(LanguageTags, ParseLanguageAndScript) {
  struct ParseCase {
    std::string tag;
    std::string language;
    std::optional<std::string> script;
  };
  // A script subtag wins over the region: zh-Hans-HK is hans though HK alone gives hant. The
  // region stands in for a script after zh only, so tw-CN has none. An empty subtag in the middle
  // is skipped, but an empty first one is still the language, and four digits are not a script.
  const ParseCase cases[] = {
      {"zh-TW", "zh", "hant"},       {"zh_hk", "zh", "hant"},       {"zh-MO", "zh", "hant"},
      {"zh-CN", "zh", "hans"},       {"zh-SG", "zh", "hans"},       {"zh-Hans-HK", "zh", "hans"},
      {"zh", "zh", std::nullopt},    {"zh-US", "zh", std::nullopt}, {"sr-Cyrl-RS", "sr", "cyrl"},
      {"sr_Latn", "sr", "latn"},     {"EN-us", "en", std::nullopt}, {"en-1234", "en", std::nullopt},
      {"pt--Latn", "pt", "latn"},    {"", "", std::nullopt},        {"-Hant", "", "hant"},
      {"tw-CN", "tw", std::nullopt},
  };
  for (const auto& c : cases) {
    const ParsedTag parsed = parse_language_tag(c.tag);
    EXPECT_EQ(parsed.language, c.language) << c.tag;
    EXPECT_EQ(parsed.script, c.script) << c.tag;
  }
}

TEST(LanguageTags, AMissingScriptMatchesAnyScriptButIsAKeyOfItsOwn) {
  const ParsedTag sr = parse_language_tag("sr");
  const ParsedTag sr_latn = parse_language_tag("sr-Latn");
  const ParsedTag sr_cyrl = parse_language_tag("sr-Cyrl");
  EXPECT_TRUE(sr.matches(sr_latn));
  EXPECT_TRUE(sr_cyrl.matches(sr));
  EXPECT_FALSE(sr_latn.matches(sr_cyrl));
  // Duplicates need equality, not matches(): sr matches both sr-Latn and sr-Cyrl, which do not
  // match each other. Equality takes a missing script as a value of its own and ignores the
  // region.
  EXPECT_FALSE(sr == sr_latn);
  EXPECT_TRUE(parse_language_tag("en-US") == parse_language_tag("en-GB"));
}

TEST(LanguageTags, ScriptsOfRecognizerLanguages) {
  using S = ScriptClass;
  EXPECT_TRUE(ocr_tag_in_script(parse_language_tag("sr"), S::Latin));
  EXPECT_TRUE(ocr_tag_in_script(parse_language_tag("sr"), S::Cyrillic));
  EXPECT_FALSE(ocr_tag_in_script(parse_language_tag("sr-Cyrl"), S::Latin));
  EXPECT_TRUE(ocr_tag_in_script(parse_language_tag("zh-Hant"), S::Han));
  EXPECT_FALSE(ocr_tag_in_script(parse_language_tag("en"), S::Other));
  // The order of the scripts is compared too, and mr yields an empty list rather than Other.
  const std::pair<std::string, std::vector<S>> cases[] = {
      {"ja", {S::Han, S::Kana}}, {"sr", {S::Latin, S::Cyrillic}},
      {"zh-TW", {S::Han}},       {"mr", {}},
      {"en-GB", {S::Latin}},     {"ko-KR", {S::Hangul}},
      {"fa", {S::Arabic}},       {"el", {S::Greek}},
  };
  for (const auto& [tag, scripts] : cases) EXPECT_EQ(scripts_of_ocr_language(tag), scripts) << tag;
}

TEST(OcrLanguages, OrderedByReadingAnswersAndScript) {
  const Tags installed = {"en-US", "ja", "zh-Hans-CN", "ko"};
  const Tags reading = {"en"};
  const Tags answers = {"zh", ""};
  const Tags expected = {"en-US", "zh-Hans-CN", "ja", "ko"};
  EXPECT_EQ(ocr_languages_for_scripts(installed, reading, answers, ScriptClass::Latin), expected);
  EXPECT_EQ(ocr_languages_for_scripts(installed, reading, answers, std::nullopt), expected);
  // Han moves both languages that read it to the front, and there the answer tag zh puts Chinese
  // ahead of ja although ja was installed first.
  EXPECT_EQ(ocr_languages_for_scripts(installed, reading, answers, ScriptClass::Han),
            (Tags{"zh-Hans-CN", "ja", "en-US", "ko"}));
  EXPECT_EQ(ocr_languages_for_scripts(installed, {}, {}, ScriptClass::Hangul),
            (Tags{"ko", "en-US", "ja", "zh-Hans-CN"}));
  EXPECT_TRUE(ocr_languages_for_scripts({}, reading, answers, ScriptClass::Latin).empty());
}

TEST(OcrLanguages, OneEntryPerLanguageAndScriptAndNoBlankTags) {
  const Tags installed = {"en-US", " ", "en-GB", "sr-Latn", "sr-Cyrl", ""};
  EXPECT_EQ(ocr_languages_for_scripts(installed, Tags{"en"}, {}, std::nullopt),
            (Tags{"en-US", "sr-Latn", "sr-Cyrl"}));
  // sr-Latn stays ahead of sr-Cyrl although Cyrillic is asked for: the reading tag sr names no
  // script, so it matches both and their installed order remains.
  EXPECT_EQ(ocr_languages_for_scripts(installed, Tags{"sr"}, {}, ScriptClass::Cyrillic),
            (Tags{"sr-Latn", "sr-Cyrl", "en-US"}));
}

TEST(OcrLanguages, APaddedInstalledTagIsKeptByEveryStep) {
  // Matched by its trimmed tag, named by its text as installed.
  const Tags installed = {" ko ", "en-US\n"};
  EXPECT_EQ(ocr_languages_for_scripts(installed, {}, {}, std::nullopt), installed);
  EXPECT_EQ(ocr_languages_for_scripts(installed, Tags{"en"}, {}, std::nullopt),
            (Tags{"en-US\n", " ko "}));
}

TEST(OcrPasses, PlanSkipsTheFirstLanguageAndLanguagesOfNoNewScript) {
  const Tags installed = {"en-US", "ja", "zh-Hans-CN", "ko"};
  const Tags reading = {"en"};
  const Tags answers = {"zh", ""};
  // The en-US pass covers Latin, zh adds Han and ja adds kana; the plan ends at these two although
  // ko would add Hangul. After a first pass in ja, Han is already covered, so zh is dropped and ko
  // gets its place.
  EXPECT_EQ(plan_ocr_passes(installed, reading, answers, ScriptClass::Latin, "en-US"),
            (Tags{"zh-Hans-CN", "ja"}));
  EXPECT_EQ(plan_ocr_passes(installed, reading, answers, ScriptClass::Latin, "ja"),
            (Tags{"en-US", "ko"}));
  // Plain en is not an installed tag, yet it rules out en-US and en-GB; fr-FR reads Latin as well
  // and adds nothing.
  EXPECT_EQ(plan_ocr_passes(Tags{"en-US", "en-GB", "fr-FR"}, reading, {}, std::nullopt, "en"),
            Tags{});
  // A language in no table adds a script nobody knows and is kept.
  EXPECT_EQ(plan_ocr_passes(Tags{"en-US", "mr"}, reading, {}, std::nullopt, "en-US"), Tags{"mr"});
  EXPECT_TRUE(plan_ocr_passes({}, reading, answers, std::nullopt, "en").empty());
}

// Lines of tokens "word" with the given widths per character.
OcrTextLine line_with_widths(const std::vector<std::pair<std::string, double>>& tokens) {
  OcrTextLine result;
  double x = 0;
  for (const auto& [text, per_char] : tokens) {
    // Scalars are counted, not bytes: a kana letter takes three bytes in UTF-8 but must be one
    // character wide here.
    const double width = per_char * static_cast<double>(quarn::text::count_scalars(text));
    result.tokens.push_back({text, {x, 0, width, 20}, 0});
    result.text += (result.text.empty() ? "" : " ") + text;
    x += width + 5;
  }
  return result;
}

TEST(StretchedTokens, ATokenAtLeast1Point8TimesTheMedianCounts) {
  struct StretchCase {
    const char* name;
    std::vector<std::pair<std::string, double>> tokens;
    bool stretched;
  };
  // The median of 5, 5 and 9 is 5, and 9 / 5 = 1.8 just counts while 8.9 / 5 = 1.78 does not. A
  // zero median has to be excluded, since any width reaches 1.8 times zero.
  const StretchCase cases[] = {
      {"9 px per character", {{"abcd", 5}, {"efgh", 5}, {"ijkl", 9}}, true},
      {"8.9 px per character", {{"abcd", 5}, {"efgh", 5}, {"ijkl", 8.9}}, false},
      {"two tokens never count", {{"abcd", 5}, {"efgh", 20}}, false},
      {"a kana letter skips the line", {{"abcd", 5}, {"efgh", 5}, {"\u30AB", 20}}, false},
      {"Hangul skips the line", {{"abcd", 5}, {"\uD55C", 5}, {"ijkl", 20}}, false},
      {"Cyrillic does not", {{"abcd", 5}, {"efgh", 5}, {"\u0436\u0443\u043A", 20}}, true},
      {"punctuation is never stretched", {{"abcd", 5}, {"efgh", 5}, {"--", 20}}, false},
      {"digits are alphanumeric", {{"abcd", 5}, {"efgh", 5}, {"42", 20}}, true},
      {"zero median", {{"abcd", 0}, {"efgh", 0}, {"ijkl", 9}}, false},
  };
  for (const auto& c : cases) {
    const std::vector<OcrTextLine> lines = {line_with_widths(c.tokens)};
    EXPECT_EQ(count_stretched_tokens(lines), c.stretched) << c.name;
  }
  const std::vector<OcrTextLine> several = {
      line_with_widths({{"ab", 5}, {"cd", 5}}),
      line_with_widths({{"abcd", 5}, {"efgh", 5}, {"ijkl", 12}})};
  EXPECT_TRUE(count_stretched_tokens(several));
  EXPECT_FALSE(count_stretched_tokens({}));
}

TEST(ScriptPass, JudgedByTheLatinLettersKeptAndTheScriptAdded) {
  struct PassCase {
    const char* name;
    std::string current;
    std::string candidate;
    std::string tag;
    bool better;
  };
  // Only Latin letters are compared for similarity: "Tokyo Tower guide" has 15 and the candidate
  // keeps 10, giving 1 - 5/15 = 0.67, below the 0.75 needed. With no Latin letters on either side
  // nothing can be lost, and the added kana decides.
  const PassCase cases[] = {
      {"adds kana, keeps the Latin words", "Tokyo Tower", "Tokyo Tower \u30AC\u30A4\u30C9", "ja",
       true},
      {"no Hangul for a Korean pass", "Tokyo Tower", "Tokyo Tower \u30AC\u30A4\u30C9", "ko", false},
      {"reads too few of the Latin letters", "Tokyo Tower guide", "Tokyo Tower \u30AC\u30A4\u30C9",
       "ja", false},
      {"Thai passes are never better", "abc", "abc \u0E01\u0E02", "th", false},
      {"Latin languages are never better", "abc", "abcd", "fr-FR", false},
      {"loses every Latin letter", "guide", "\u30AC\u30A4\u30C9", "ja", false},
      {"no Latin letters on either side", "1234", "\u30AC\u30A4\u30C9", "ja-JP", true},
      {"empty candidate", "abc", "", "ja", false},
      {"empty tag", "abc", "abc \u30AC", "", false},
      {"upper-case region tag", "Moskva", "Moskva \u041C\u043E\u0441\u043A\u0432\u0430", "RU_ru",
       true},
      // similarity 1 - 1/4 = 0.75 passes; 1 - 2/5 does not.
      {"similarity exactly 0.75", "abcd", "abce \u4E2D", "zh", true},
      {"similarity below 0.75", "abcde", "abxye \u4E2D", "zh", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate_script_pass(c.current, c.candidate, c.tag), c.better) << c.name;
  }
}

TEST(ScriptPass, MoreLettersCountsLettersOnly) {
  EXPECT_FALSE(has_more_letters("abc", "xyz"));
  EXPECT_FALSE(has_more_letters("abc", "abc 123 !!"));
  EXPECT_TRUE(has_more_letters("abc", "abc \u00E9"));
  EXPECT_TRUE(has_more_letters("", "\u6771"));
  EXPECT_FALSE(has_more_letters("", ""));
  EXPECT_EQ(ascii_letters("Ab-c \u00C9d9"), "abcd");
}

}  // namespace
}  // namespace quarn::ocr
