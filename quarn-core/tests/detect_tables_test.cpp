#include <gtest/gtest.h>

#include <unicode/normalizer2.h>
#include <set>
#include <tuple>

#include "quarn/core/detect_tables.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

TEST(IdentifierLanguages, TranslateToAndFromTags) {
  EXPECT_EQ(identifier_languages().size(), kIdentifierLanguageCount);
  EXPECT_EQ(identifier_language_tag(IdentifierLanguage::Esperanto), "eo");
  EXPECT_EQ(identifier_language_tag(IdentifierLanguage::Mandarin), "zh-Hans");
  EXPECT_EQ(identifier_language_tag(IdentifierLanguage::Bokmal), "nb");
  EXPECT_EQ(identifier_language_tag(IdentifierLanguage::Armenian), "hy");

  struct Case {
    const char* tag;
    std::optional<IdentifierLanguage> language;
  };
  const Case cases[] = {
      {"zh-TW", IdentifierLanguage::Mandarin},
      {"EN-gb", IdentifierLanguage::English},
      {"nb_NO", IdentifierLanguage::Bokmal},
      {"no", std::nullopt},
      {"sw", std::nullopt},
      {"", std::nullopt},
      {"tl", IdentifierLanguage::Tagalog},
  };
  for (const Case& c : cases) EXPECT_EQ(identifier_language_for_tag(c.tag), c.language) << c.tag;

  // Every language's tag leads back to it: the tags are distinct.
  for (IdentifierLanguage language : identifier_languages()) {
    EXPECT_EQ(identifier_language_for_tag(identifier_language_tag(language)), language);
  }
}

// Only letters of the language's own script count.
TEST(WritesLettersOf, RulesOutTheFallbackLanguagesByLettersTheyNeverWrite) {
  using L = IdentifierLanguage;
  const std::tuple<L, const char*, bool> cases[] = {
      {L::English, "Café naïve señor", true},
      {L::English, "mulțumesc", false},
      {L::English, "Øl", false},
      {L::English, "сніг 42", true},
      {L::Russian, "Чайник ёлки", true},
      {L::Russian, "сніг", false},
      {L::Russian, "Љиљан", false},
      {L::Russian, "чай and ß", true},
      {L::Russian, "подъезд объём Коммерсантъ", true},  // a hard sign before е, ё, ю, я
      {L::Russian, "сънен", false},                     // the vowel ъ of Bulgarian
      {L::Bulgarian, "сънен пън", true},
      {L::Arabic, "مرحبا بالعالم", true},
      {L::Arabic, "پارکنگ", false},
      {L::Arabic, "چائے", false},
      {L::Persian, "پارکینگ خانه", true},
      {L::Persian, "چائے", false},  // ے, Urdu's
      {L::Persian, "ٹوپی", false},
      {L::Hindi, "नमस्ते", true},
      {L::Hindi, "पळा", false},
      {L::Latin, "Gallia dīvīsa, cælum poëtae", true},
      {L::Latin, "furculiță", false},
      {L::Latin, "võidusõit", false},
      {L::Latin, "balerinacipő", false},
      // The others, by their alphabets' Latin and Cyrillic letters.
      {L::Ukrainian, "Привіт, ґанок", true},
      {L::Ukrainian, "вулиця ў", false},
      {L::Turkish, "yarın değiştir", true},
      {L::Turkish, "Täze ýyl", false},
      {L::Polish, "Zażółć gęślą jaźń", true},
      {L::Polish, "Dvořák", false},
      {L::Polish, "słowo 東京", true},  // Han letters are not checked
      // Letters of the IPA block, and Uzbek's ʻ, count as Latin ones.
      {L::Azerbaijani, "Öncəki səhra", true},
      {L::Turkish, "Öncəki", false},
      {L::English, "səhra", false},
      {L::Akan, "hɛdfon ɔdɔ", true},
      {L::English, "hɛdfon", false},
      {L::Uzbek, "toʻrt ogʻiz", true},
      {L::English, "toʻrt", false},
  };
  for (const auto& [language, text, writes] : cases) {
    EXPECT_EQ(writes_letters_of(language, text), writes)
        << identifier_language_tag(language) << " " << text;
  }
}

// A language is ruled out only by letters of the text's ordinary words: a
// capitalised word (a name) among words that begin with no capital brings
// the letters of its own language; a text of capitalised words alone is
// read whole. The rule-outs of ordinary words stay: Romanian against Latin,
// Urdu against Persian, Bulgarian against Russian.
TEST(LanguagesLackingLettersOf, RuleOutByTheLettersOfOrdinaryWordsOnly) {
  using L = IdentifierLanguage;
  const std::tuple<const char*, L, bool> cases[] = {
      {"Zürich and Kraków are lovely cities.", L::English, false},
      {"The meeting with Dvořák moved to Łódź.", L::English, false},
      {"Thanks to Pulu ʻAnau.", L::English, false},  // a modifier letter before the capital
      {"we met in kraków", L::English, true},        // an ordinary word's letter
      {"Kraków", L::English, true},                  // a name alone is read whole
      {"Kraków Łódź", L::English, true},
      {"mulțumesc frumos", L::Latin, true},
      {"Drepturile omului în România", L::Latin, true},
      {"Gaius Iulius Caesar in Țara Românească venit", L::Latin, false},
      {"یہ ہمارا گھر ہے", L::Persian, true},  // Urdu letters: no case, every word ordinary
      {"той е в Пловдив и пътят е дълъг", L::Russian, true},
      {"мы были в Търговище", L::Russian, false},  // the vowel ъ in a name only
  };
  for (const auto& [text, language, lacking] : cases) {
    EXPECT_EQ(languages_lacking_letters_of(text).test(static_cast<std::size_t>(language)), lacking)
        << identifier_language_tag(language) << " " << text;
    EXPECT_EQ(writes_letters_of(language, text), !lacking)
        << identifier_language_tag(language) << " " << text;
  }
}

// A text in Cyrillic letters alone rules out the languages written only in
// Latin ones, not those written in both or in neither; a text that mixes
// the two scripts rules out neither kind.
TEST(LanguagesLackingLettersOf, RuleOutLatinOnlyLanguagesForCyrillicText) {
  using L = IdentifierLanguage;
  const std::tuple<const char*, L, bool> cases[] = {
      {"Прозор", L::Romanian, true},      {"Прозор", L::English, true},
      {"Прозор", L::Turkmen, true},       {"Прозор", L::Ukrainian, false},
      {"Прозор", L::Serbian, false},      {"Прозор", L::Uzbek, false},
      {"Прозор", L::Mandarin, false},     {"Прозор Windows", L::Romanian, false},
      {"Transparent", L::Russian, false},
  };
  for (const auto& [text, language, lacking] : cases) {
    EXPECT_EQ(languages_lacking_letters_of(text).test(static_cast<std::size_t>(language)), lacking)
        << identifier_language_tag(language) << " " << text;
  }
}

TEST(StopwordLists, AreLowerCaseComposedAndOfTheExpectedSizes) {
  const std::pair<const char*, std::size_t> sizes[] = {
      {"en", 55}, {"de", 58}, {"fr", 42}, {"es", 43}, {"pt", 42}, {"it", 35},
      {"nl", 38}, {"sv", 40}, {"da", 37}, {"nb", 37}, {"pl", 39}, {"cs", 32},
      {"tr", 26}, {"vi", 31}, {"id", 31}, {"ro", 26}, {"hu", 24}};
  const auto lists = stopword_lists();
  ASSERT_EQ(lists.size(), std::size(sizes));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (std::size_t i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(lists[i].tag, sizes[i].first);
    EXPECT_EQ(lists[i].words.size(), sizes[i].second) << lists[i].tag;
    std::set<std::string_view> distinct(lists[i].words.begin(), lists[i].words.end());
    EXPECT_EQ(distinct.size(), lists[i].words.size()) << lists[i].tag;
    for (std::string_view word : lists[i].words) {
      EXPECT_EQ(lowercase(word), word);
      icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
          icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
      EXPECT_TRUE(nfc->isNormalized(unicode, status)) << word;
    }
  }
}

}  // namespace
}  // namespace quarn::core
