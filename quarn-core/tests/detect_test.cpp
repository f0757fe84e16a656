#include "quarn/core/detect.hpp"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <map>
#include <string>
#include <vector>

#include "quarn/core/testing/fake_word_languages.hpp"

namespace quarn::core {
namespace {

using Strings = std::vector<std::string>;
using L = IdentifierLanguage;

// An identifier that answers from a script and records what it was asked.
class ScriptedIdentifier final : public LanguageIdentifier {
 public:
  std::optional<Identification> answer;
  // When set, answers with the first allowed language of this list instead.
  std::vector<L> preference;
  mutable std::vector<std::optional<LanguageSet>> asked;
  mutable std::vector<std::string> texts;

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    asked.push_back(allowed);
    texts.emplace_back(text);
    for (L language : preference) {
      if (!allowed || has_language(*allowed, language)) return Identification{language, true, 0.5};
    }
    if (answer && allowed && !has_language(*allowed, answer->language)) return std::nullopt;
    return answer;
  }
};

std::string decomposed(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                     nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status));
  return out;
}

TEST(DetectCjkLanguage, CountsKanaHangulAndHan) {
  EXPECT_EQ(detect_cjk_language(""), std::nullopt);
  EXPECT_EQ(detect_cjk_language("123 !"), std::nullopt);
  EXPECT_EQ(detect_cjk_language("東京へ"), "ja");
  EXPECT_EQ(detect_cjk_language("漢字 한"), "ko");
  EXPECT_EQ(detect_cjk_language("中文ab"), std::nullopt);  // Han exactly half
  EXPECT_EQ(detect_cjk_language("中文字a"), "zh-Hans");
  EXPECT_EQ(detect_cjk_language("hello"), std::nullopt);
}

TEST(DetectLanguage, ScriptRulesYieldOnlyToASureNonLatinAnswer) {
  ScriptedIdentifier identifier;
  EXPECT_EQ(detect_language("Привет мир", identifier), "ru");  // no answer: the script rule
  identifier.answer = Identification{L::Ukrainian, false, 0.95};
  EXPECT_EQ(detect_language("Привіт світ", identifier), "uk");
  identifier.answer = Identification{L::Ukrainian, false, 0.9};  // not strictly above 0.9
  EXPECT_EQ(detect_language("Привіт світ", identifier), "ru");
  identifier.answer = Identification{L::Serbian, true, 0.99};  // seen in Latin letters
  EXPECT_EQ(detect_language("Привіт світ", identifier), "ru");

  const std::pair<const char*, const char*> fixed[] = {{"مرحبا بالعالم", "ar"},
                                                       {"שלום עולם", "he"},
                                                       {"Γειά σου κόσμε", "el"},
                                                       {"สวัสดีชาวโลก", "th"},
                                                       {"नमस्ते दुनिया", "hi"}};
  identifier.answer.reset();
  for (const auto& [text, tag] : fixed) EXPECT_EQ(detect_language(text, identifier), tag) << text;
}

TEST(DetectLanguage, LetsTheIdentifierDecideFewWords) {
  ScriptedIdentifier identifier;
  EXPECT_EQ(detect_language("  \n", identifier), std::nullopt);
  EXPECT_TRUE(identifier.asked.empty());
  EXPECT_EQ(detect_language("the cat", identifier), std::nullopt);
  identifier.answer = Identification{L::German, true, 0.01};  // whatever its confidence
  EXPECT_EQ(detect_language("the cat", identifier), "de");
  EXPECT_EQ(detect_language("42", identifier), "de");           // no letters at all
  EXPECT_EQ(detect_language("日本語", identifier), "zh-Hans");  // Han alone, no kana
}

TEST(DetectLanguage, VotesWithStopWordsFromThreeWordsOn) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::French, true, 0.99};
  // the, and, the: three English hits and no other list with two.
  EXPECT_EQ(detect_language("the cat and the dog", identifier), "en");
  EXPECT_EQ(detect_language("The Cat, AND the dog!", identifier), "en");
  // No list reaches two hits: the identifier decides.
  EXPECT_EQ(detect_language("purple monkey dishwasher", identifier), "fr");
  // Der, die, und for German; "die" is not Dutch enough to tie.
  EXPECT_EQ(detect_language("der Hund und die Katze", identifier), "de");
}

TEST(DetectLanguage, BreaksATieWithTheIdentifierOverTheLeaders) {
  ScriptedIdentifier identifier;
  identifier.preference = {L::Bokmal, L::Danish};
  // og, det, at: three hits for Danish and for Bokmål alike.
  EXPECT_EQ(detect_language("og det at", identifier), "nb");
  ASSERT_FALSE(identifier.asked.empty());
  ASSERT_TRUE(identifier.asked.back().has_value());
  LanguageSet expected;
  add_language(expected, L::Danish);
  add_language(expected, L::Bokmal);
  EXPECT_EQ(*identifier.asked.back(), expected);

  // The restricted identifier answers nothing: it decides over all languages.
  ScriptedIdentifier unsure;
  unsure.answer = Identification{L::Swedish, true, 0.3};
  EXPECT_EQ(detect_language("og det at", unsure), "sv");
  ASSERT_EQ(unsure.asked.size(), 2u);
  EXPECT_FALSE(unsure.asked.back().has_value());
}

// Decomposed accents (as some applications and documents hand them over) are
// composed before detection, so the words still meet the stop-word lists.
TEST(DetectLanguage, ComposesDecomposedAccentsForDetectionOnly) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::English, true, 0.99};
  const std::pair<const char*, const char*> cases[] = {
      {"Anh ấy không biết đó là của ai", "vi"},
      {"Elle était très contente de cette idée", "fr"},
      {"Ea este în casă și nu vine după noi", "ro"},
      {"Wir fahren für sie über die Brücke", "de"},
      {"Jag är här för att hjälpa på torsdag", "sv"},
  };
  for (const auto& [text, tag] : cases) {
    const std::string nfd = decomposed(text);
    ASSERT_NE(nfd, text);
    EXPECT_EQ(detect_language(nfd, identifier), tag) << text;
  }

  // The identifier sees the composed text; the caller's bytes stay as they were.
  const std::string nfd = decomposed("Tiếng Việt");
  const std::string before = nfd;
  identifier.texts.clear();
  EXPECT_EQ(detect_language(nfd, identifier), "en");
  ASSERT_EQ(identifier.texts.size(), 1u);
  EXPECT_EQ(identifier.texts.back(), "Tiếng Việt");
  EXPECT_EQ(nfd, before);
  identifier.texts.clear();
  EXPECT_EQ(detect_among_languages(nfd, Strings{"en-GB"}, identifier), "en-GB");
  EXPECT_EQ(identifier.texts.back(), "Tiếng Việt");
}

TEST(StopwordVote, StepsThroughTheListsWithTwoHits) {
  const Strings words = vote_words("Og det er at vi har det");
  StopwordVote vote{words};
  Strings taking_part;
  while (auto score = next_stopword_score(vote)) {
    taking_part.push_back(std::string(score->tag) + "=" + std::to_string(score->hits));
  }
  EXPECT_EQ(taking_part, (Strings{"sv=4", "da=7", "nb=7"}));
  EXPECT_EQ(next_stopword_score(vote), std::nullopt);
  EXPECT_EQ(vote_words("Ünd, DIE straße—über"), (Strings{"ünd", "die", "straße", "über"}));
}

TEST(DetectAmongLanguages, AnswersInTheCallersOwnTag) {
  ScriptedIdentifier identifier;
  identifier.preference = {L::English, L::German};
  EXPECT_EQ(detect_among_languages("Haus", Strings{"de-AT", "en-GB"}, identifier), "en-GB");
  EXPECT_EQ(detect_among_languages("Haus", Strings{"de-AT", "no"}, identifier), "de-AT");
  EXPECT_EQ(detect_among_languages("Haus", Strings{"no", "sw"}, identifier), std::nullopt);
  EXPECT_EQ(detect_among_languages("Haus", Strings{}, identifier), std::nullopt);
  ScriptedIdentifier silent;
  EXPECT_EQ(detect_among_languages("Haus", Strings{"de"}, silent), std::nullopt);
}

TEST(DetectSourceLanguage, WeighsContextAndDictionaries) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::German, true, 0.6};
  const std::string_view context = "I left the keys on the table by the door";
  testing::FakeWordLanguages dictionaries;

  // No dictionary knows the word, or English is among those that do: the context wins.
  EXPECT_EQ(detect_source_language("Zeitgeist", context, &dictionaries, identifier), "en");
  dictionaries.know("Zeitgeist", {"de-DE", "en-US"});
  EXPECT_EQ(detect_source_language("Zeitgeist", context, &dictionaries, identifier), "en");
  // Only German knows it: the dictionary's own tag.
  dictionaries.know("Zeitgeist", {"de-DE"});
  EXPECT_EQ(detect_source_language("Zeitgeist", context, &dictionaries, identifier), "de-DE");
  // Several that are not the context's language: the identifier chooses among them.
  dictionaries.know("Zeitgeist", {"fr-FR", "de-DE"});
  EXPECT_EQ(detect_source_language("Zeitgeist", context, &dictionaries, identifier), "de-DE");
  identifier.answer.reset();
  EXPECT_EQ(detect_source_language("Zeitgeist", context, &dictionaries, identifier), "fr-FR");

  // CJK text overrides the context; an empty text takes the context's language.
  EXPECT_EQ(detect_source_language("東京へ", context, &dictionaries, identifier), "ja");
  EXPECT_EQ(detect_source_language("  ", context, &dictionaries, identifier), "en");
  EXPECT_EQ(detect_source_language("", std::nullopt, &dictionaries, identifier), std::nullopt);

  // Without a context or without dictionaries, the text's own detection.
  const std::size_t asked = dictionaries.asked().size();
  identifier.answer = Identification{L::German, true, 0.6};
  EXPECT_EQ(detect_source_language("Zeitgeist", std::nullopt, &dictionaries, identifier), "de");
  EXPECT_EQ(detect_source_language("Zeitgeist", "   ", &dictionaries, identifier), "de");
  EXPECT_EQ(detect_source_language("Zeitgeist", context, nullptr, identifier), "en");
  EXPECT_EQ(dictionaries.asked().size(), asked);
}

// The real identifier on texts whose language is not in doubt.
TEST(DefaultIdentifier, RecognisesClearCases) {
  const std::pair<const char*, const char*> cases[] = {
      {"Could you please close the window before you leave?", "en"},
      {"Der Zug hatte schon wieder Verspätung, und wir warten noch.", "de"},
      {"Pourriez-vous fermer la fenêtre avant de partir ?", "fr"},
      {"¿Podrías cerrar la ventana antes de salir?", "es"},
      {"Сьогодні вранці вона купила свіжий хліб у пекарні.", "uk"},
      {"Dziś rano kupiła świeży chleb w piekarni.", "pl"},
      {"東京は日本の首都です。", "ja"},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(detect_language(text), tag) << text;

  const LanguageIdentifier& identifier = default_language_identifier();
  auto answer = identifier.identify("Сьогодні вранці вона купила свіжий хліб.", std::nullopt);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->language, L::Ukrainian);
  EXPECT_FALSE(answer->latin_script);
  EXPECT_GT(answer->confidence, 0.0);
  EXPECT_LE(answer->confidence, 1.0);

  // Digits and punctuation alone give the identifier nothing to go on.
  for (const char* letterless : {"12345", "???", "3.14 -- 2,718!"}) {
    EXPECT_EQ(identifier.identify(letterless, std::nullopt), std::nullopt) << letterless;
    EXPECT_EQ(detect_language(letterless), std::nullopt) << letterless;
  }

  // Restricted to a set, the answer stays inside it.
  LanguageSet nordic;
  add_language(nordic, L::Danish);
  add_language(nordic, L::Bokmal);
  auto restricted = identifier.identify("Hun kjøpte ferskt brød hos bakeren.", nordic);
  ASSERT_TRUE(restricted.has_value());
  EXPECT_TRUE(has_language(nordic, restricted->language));

  for (const char* nothing : {"", "\xff\xfe", "12 34"}) {
    auto result = identifier.identify(nothing, std::nullopt);
    if (result) {
      EXPECT_GE(result->confidence, 0.0);
    }
  }
}

// Languages that only one of the two engines can name are still identified:
// the compact detector's confidence does not decide against the n-gram
// engine's Esperanto, Latin, Turkmen, Akan, Zulu or Shona, and the n-gram
// engine does not decide against the compact detector's Javanese or Telugu.
TEST(DefaultIdentifier, NamesLanguagesOnlyOneEngineKnows) {
  const std::pair<const char*, L> cases[] = {
      {"Ĉiuj homoj estas denaske liberaj kaj egalaj laŭ digno kaj rajtoj.", L::Esperanto},
      {"Omnes homines dignitate et iure liberi et pares nascuntur.", L::Latin},
      {"Adamlaryň hemmesi azat dogulýarlar we öz mertebesi hem‐de hukuklary boýunça deňdirler.",
       L::Turkmen},
      {"Na wɔde adwene ne nyansa na abɔ obiara. Ɛno nti, ɛsɛ sɛ obiara dɔ ne yɔnko.", L::Akan},
      {"Bonke abantu bazalwa bekhululekile belingana ngesithunzi nangamalungelo.", L::Zulu},
      {"Vanhu vese vanoberekwa vakasununguka uyewo vakaenzana pahunhu nekodzero dzavo.", L::Shona},
      {"Saben uwong kalairake kanthi mardika lan darbe martabat lan hak-hak kang padha.",
       L::Javanese},
      {"వారు వివేచన-అంతఃకరణ సంపన్నులగుటచే పరస్పరము భ్రాతృభావముతో వర్తింపవలయును.", L::Telugu},
  };
  const LanguageIdentifier& identifier = default_language_identifier();
  for (const auto& [text, language] : cases) {
    const std::optional<Identification> answer = identifier.identify(text, std::nullopt);
    ASSERT_TRUE(answer.has_value()) << text;
    EXPECT_EQ(identifier_language_tag(answer->language), identifier_language_tag(language)) << text;
  }
  // Restricted to languages only the n-gram engine knows, it still answers.
  LanguageSet outsiders;
  add_language(outsiders, L::Esperanto);
  add_language(outsiders, L::Latin);
  const auto restricted = identifier.identify("Omnes homines dignitate et iure liberi", outsiders);
  ASSERT_TRUE(restricted.has_value());
  EXPECT_EQ(restricted->language, L::Latin);
}

}  // namespace
}  // namespace quarn::core
