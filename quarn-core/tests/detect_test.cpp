#include "quarn/core/detect.hpp"

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "quarn/base/utf8.hpp"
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
  // When set, the answer when asked with the user's languages.
  std::optional<Identification> answer_preferring;
  mutable std::vector<std::optional<LanguageSet>> asked;
  mutable std::vector<std::string> texts;
  mutable std::vector<LanguageSet> preferred_asked;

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

  std::optional<Identification> identify_preferring(std::string_view text,
                                                    const std::optional<LanguageSet>& allowed,
                                                    const LanguageSet& preferred) const override {
    preferred_asked.push_back(preferred);
    if (answer_preferring) return answer_preferring;
    return identify(text, allowed);
  }
};

// An identifier whose answer depends on the text alone.
class TextIdentifier final : public LanguageIdentifier {
 public:
  explicit TextIdentifier(std::function<std::optional<Identification>(std::string_view)> answer)
      : answer_(std::move(answer)) {}

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    std::optional<Identification> answer = answer_(text);
    if (answer && allowed && !has_language(*allowed, answer->language)) return std::nullopt;
    return answer;
  }

 private:
  std::function<std::optional<Identification>(std::string_view)> answer_;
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

// Kanji forms that neither Simplified nor Traditional Chinese writes make a
// Han-only text Japanese; kanji Chinese writes too leave it Chinese.
TEST(DetectCjkLanguage, TellsKanjiOnlyJapaneseByFormsChineseNeverWrites) {
  const std::pair<const char*, const char*> cases[] = {
      {"図書館", "ja"},  // 図: Chinese writes 图 or 圖
      {"駅", "ja"},      // Chinese 驿 or 驛
      {"読書", "ja"},    // Chinese 读 or 讀
      {"働く人", "ja"},  // kana: Japanese anyway
      {"黒板 2", "ja"},  // digits are no letters
      {"月曜日", "zh-Hans"}, {"今週", "zh-Hans"},   {"图书馆", "zh-Hans"},
      {"圖書館", "zh-Hans"}, {"星期一", "zh-Hans"},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(detect_cjk_language(text), tag) << text;
  EXPECT_TRUE(is_japanese_only_kanji(U'図'));
  EXPECT_FALSE(is_japanese_only_kanji(U'图'));
  EXPECT_FALSE(is_japanese_only_kanji(U'a'));
}

TEST(DetectLanguage, ScriptRulesYieldOnlyToASureNonLatinAnswer) {
  ScriptedIdentifier identifier;
  EXPECT_EQ(detect_language("Привет мир", identifier), "ru");  // no answer: the script rule
  // Words the Russian word list holds as well as any other list does.
  identifier.answer = Identification{L::Bulgarian, false, 0.95};
  EXPECT_EQ(detect_language("Привет мир", identifier), "bg");
  identifier.answer = Identification{L::Bulgarian, false, 0.9};  // not strictly above 0.9
  EXPECT_EQ(detect_language("Привет мир", identifier), "ru");
  identifier.answer = Identification{L::Serbian, true, 0.99};  // seen in Latin letters
  EXPECT_EQ(detect_language("Привет мир", identifier), "ru");
  // Common words of another language that the Russian list lacks ("здравей",
  // "свят" are Bulgarian): any answer in that script stands, as for a letter
  // Russian never writes; a word common to both does not speak against it.
  identifier.answer = Identification{L::Bulgarian, false, 0.2};
  EXPECT_EQ(detect_language("Здравей свят", identifier), "bg");
  EXPECT_EQ(detect_language("Благодаря", identifier), "ru");
  identifier.answer = Identification{L::Serbian, true, 0.99};
  EXPECT_EQ(detect_language("Здравей свят", identifier), "ru");
  // Only an answer whose own list holds the most of the words: not one whose
  // list holds fewer than another's (Belarusian and Ukrainian beside the
  // Bulgarian "здравей").
  identifier.answer = Identification{L::Belarusian, false, 0.2};
  EXPECT_EQ(detect_language("Здравей свят", identifier), "ru");
  identifier.answer = Identification{L::Ukrainian, false, 0.2};
  EXPECT_EQ(detect_language("Здравей свят", identifier), "ru");
  // A letter the script's fixed language never writes ("і" is no Russian
  // letter, "پ" no Arabic one): any answer in that script stands.
  identifier.answer = Identification{L::Ukrainian, false, 0.2};
  EXPECT_EQ(detect_language("Привіт світ", identifier), "uk");
  identifier.answer = Identification{L::Persian, false, 0.2};
  EXPECT_EQ(detect_language("پارکنگ", identifier), "fa");
  identifier.answer = Identification{L::Persian, true, 0.2};  // but not one seen in Latin letters
  EXPECT_EQ(detect_language("پارکنگ", identifier), "ar");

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
  identifier.answer = Identification{L::French, true, 0.05};  // too unsure to overrule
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
  ASSERT_EQ(unsure.asked.size(), 3u);  // all languages, the leaders, all languages
  EXPECT_FALSE(unsure.asked.back().has_value());
}

// The vote's language stands only where the identifier, comparing it with its
// own answer alone, does not prefer its own with some confidence.
TEST(DetectLanguage, LetsTheIdentifierOverruleAVoteFarFromItsAnswer) {
  LanguageSet english_french;
  add_language(english_french, L::English);
  add_language(english_french, L::French);
  struct Case {
    Identification answer;
    const char* expected;
  };
  const Case cases[] = {
      {{L::French, true, 0.99}, "fr"},  // sure of French against English
      {{L::French, true, 0.11}, "fr"},
      {{L::French, true, 0.1}, "en"},  // not strictly above 0.1: the vote stands
      {{L::English, true, 0.99}, "en"},
  };
  for (const Case& c : cases) {
    ScriptedIdentifier identifier;
    identifier.answer = c.answer;
    EXPECT_EQ(detect_language("the cat and the dog", identifier), c.expected)
        << c.answer.confidence;
    ASSERT_FALSE(identifier.asked.empty());
    if (c.answer.language == L::French) {
      ASSERT_TRUE(identifier.asked.back().has_value());
      EXPECT_EQ(*identifier.asked.back(), english_french);
    }
  }
}

// Decomposed accents (as some applications and documents hand them over) are
// composed before detection, so the words still meet the stop-word lists.
TEST(DetectLanguage, ComposesDecomposedAccentsForDetectionOnly) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::English, true, 0.05};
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

// The user's languages reach the identifier wherever it decides, and an
// answer in one of them overrides a script's fixed language at any
// confidence.
TEST(DetectLanguage, HandsTheUsersLanguagesToTheIdentifier) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::Russian, false, 0.5};
  identifier.answer_preferring = Identification{L::Ukrainian, false, 0.5};
  EXPECT_EQ(detect_language("Привет", identifier), "ru");  // the script rule
  EXPECT_TRUE(identifier.preferred_asked.empty());
  EXPECT_EQ(detect_language("Привет", Strings{"uk-UA", "en", "sw"}, identifier), "uk");
  ASSERT_EQ(identifier.preferred_asked.size(), 1u);
  LanguageSet expected;
  add_language(expected, L::Ukrainian);
  add_language(expected, L::English);
  EXPECT_EQ(identifier.preferred_asked.back(), expected);
  // Not one of the user's: the confidence must pass the threshold as before.
  EXPECT_EQ(detect_language("Привет", Strings{"be"}, identifier), "ru");
  // Tags the identifier cannot name leave it as without languages.
  EXPECT_EQ(detect_language("Привет", Strings{"sw", ""}, identifier), "ru");
  EXPECT_EQ(identifier.preferred_asked.size(), 2u);

  // Few words, and the vote: the identifier is asked with the languages too.
  identifier.answer = Identification{L::German, true, 0.5};
  identifier.answer_preferring = Identification{L::Dutch, true, 0.5};
  EXPECT_EQ(detect_language("Haus", Strings{"nl"}, identifier), "nl");
  EXPECT_EQ(detect_language("purple monkey dishwasher", Strings{"nl"}, identifier), "nl");

  // Kanji alone: Japanese to a reader of Japanese who reads no Chinese.
  EXPECT_EQ(detect_language("明日", Strings{"ja", "en"}, identifier), "ja");
  EXPECT_EQ(detect_language("明日", Strings{"ja", "zh-Hant"}, identifier), "zh-Hans");
  EXPECT_EQ(detect_language("明日", Strings{"en"}, identifier), "zh-Hans");
}

// Han letters without a form only Japanese writes are Chinese, however sure
// the identifier is of Japanese (its models name Japanese for many short
// Chinese texts), unless kana, a Japanese context sentence or a reader of
// Japanese say otherwise; a Chinese sentence keeps them Chinese.
TEST(DetectLanguage, TakesHanAloneForChineseUnlessSomethingJapaneseSaysOtherwise) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::Japanese, false, 0.99};
  const std::string_view japanese = "明日は忙しいです。";
  const std::string_view chinese = "我们明日见。";
  const std::string_view english = "I will see you tomorrow";
  struct Case {
    const char* text;
    std::optional<std::string_view> context;
    Strings reader;
    const char* expected;
  };
  const Case cases[] = {
      {"請再輸入3個字元", std::nullopt, {}, "zh-Hans"},
      {"請再輸入3個字元", std::nullopt, {"en", "de"}, "zh-Hans"},
      {"明日", std::nullopt, {}, "zh-Hans"},
      {"明日", english, {"en"}, "zh-Hans"},
      {"明日", japanese, {}, "ja"},                     // a Japanese sentence
      {"明日", chinese, {}, "zh-Hans"},                 // a Chinese one
      {"明日", std::nullopt, {"ja", "en"}, "ja"},       // a reader of Japanese, not Chinese
      {"明日", std::nullopt, {"ja", "zh"}, "zh-Hans"},  // reads both: a Chinese word too
      {"図書館", std::nullopt, {}, "ja"},               // a form only Japanese writes
      {"東京へ", std::nullopt, {}, "ja"},               // kana
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_source_language(c.text, c.context, nullptr, c.reader, identifier), c.expected)
        << c.text << " in " << c.context.value_or("(no context)");
    if (!c.context) {
      EXPECT_EQ(detect_language(c.text, c.reader, identifier), c.expected) << c.text;
    }
  }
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
  identifier.answer = Identification{L::German, true, 0.05};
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

  // Kanji alone are Japanese in a Japanese sentence, or to a reader of
  // Japanese; Chinese otherwise.
  const std::string_view japanese = "明日会いましょう。";
  EXPECT_EQ(detect_source_language("明日", japanese, &dictionaries, identifier), "ja");
  EXPECT_EQ(detect_source_language("明日", context, &dictionaries, identifier), "zh-Hans");
  EXPECT_EQ(detect_source_language("明日", std::nullopt, nullptr, identifier), "zh-Hans");
  EXPECT_EQ(detect_source_language("明日", std::nullopt, nullptr, Strings{"ja"}, identifier), "ja");

  // Without a context or without dictionaries, the text's own detection.
  const std::size_t asked = dictionaries.asked().size();
  identifier.answer = Identification{L::German, true, 0.05};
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

// Text that ends inside a character or holds bytes that start none: each
// engine answers as for the text with those bytes replaced, reading nothing
// past the end (the sanitizer build sees an over-read of the exact-size copy).
TEST(DefaultIdentifier, ReadsIllFormedTextAsItsRepairedForm) {
  const std::string_view cases[] = {
      "abc\xF5",
      "hello world\xC3",
      "Der Zug hatte schon wieder Versp\xC3",
      "\xE6\x9D\xB1\xE4\xBA",
      "caf\xC3\xA9 \x80\x80 cr\xE8me br\xFBl\xE9"
      "e",
  };
  for (IdentifierEngine engine :
       {IdentifierEngine::NGram, IdentifierEngine::Compact, IdentifierEngine::Combined}) {
    const LanguageIdentifier& identifier = language_identifier(engine);
    for (std::string_view text : cases) {
      auto exact = std::make_unique<char[]>(text.size());
      std::copy(text.begin(), text.end(), exact.get());
      const std::string_view bytes(exact.get(), text.size());
      auto answer = identifier.identify(bytes, std::nullopt);
      auto repaired = identifier.identify(text::decode_lossy(text), std::nullopt);
      EXPECT_EQ(answer.has_value(), repaired.has_value()) << text;
      if (answer && repaired) {
        EXPECT_EQ(answer->language, repaired->language) << text;
      }
      EXPECT_EQ(detect_language(bytes), detect_language(text::decode_lossy(text))) << text;
    }
  }
}

// Everyday texts the combined identifier once lost: a short word goes to a
// language both engines know unless the outsider's lead is large, and the
// stop-word vote no longer overrides a text the identifier reads clearly
// ("de" is Dutch to the vote, "la" French, "for" Danish).
TEST(DefaultIdentifier, ReadsEverydayShortTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"mañana", "es"},
      {"kirjasto", "fi"},
      {"ne znam", "hr"},
      {"mulțumesc frumos", "ro"},
      {"arkadaşlar", "tr"},
      // Short texts of languages only the n-gram engine once knew, on
      // strong evidence of their own.
      {"Saluton amiko", "eo"},
      {"Sawubona", "zu"},
      {"Frühstück", "de"},
      {"horse", "en"},  // English words the compact detector scores low
      {"elephant", "en"},
      {"Veuillez fournir un numéro de carte de crédit valide.", "fr"},
      {"Por favor, no escribas menos de 3 caracteres.", "es"},
      {"Te rugăm să introduci o adresă de email validă.", "ro"},
      {"O número de telefone de contato de emergência está incorreto", "pt"},
      {"Selecione o tipo de conta de usuário de teste", "pt"},
      {"Aquest matí ha comprat pa fresc al forn.", "ca"},
      {"Det er for sent for oss å dra dit i kveld", "nb"},
      {"La knabo legas la libron de sia patro en la ĝardeno", "eo"},
      {"図書館", "ja"},
      // Everyday words and forms a language's frequency list lacks while
      // another list holds them ("bonjour" in Afrikaans films, "файла" a
      // Bulgarian form): its spelling dictionary's words keep it standing.
      {"bonjour", "fr"},
      {"Загружено 3 файла", "ru"},
      {"Предыдущая страница", "ru"},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(detect_language(text), tag) << text;
}

// A short text that reads nearly as well in one of the user's languages gets
// it; strong evidence for another language still wins.
TEST(DefaultIdentifier, LeansTowardsTheUsersLanguagesOnShortTexts) {
  EXPECT_EQ(detect_language("mañana", Strings{"en", "de"}), "es");
  EXPECT_EQ(detect_language("Frühstück", Strings{"en", "zh-Hans"}), "de");
  // Words the compact detector alone takes for English, told of the reader's
  // languages.
  EXPECT_EQ(detect_language("Reintentar", Strings{"es", "fr"}), "es");
  EXPECT_EQ(detect_language("Subiendo", Strings{"es", "fr"}), "es");
  EXPECT_EQ(detect_language("kışın", Strings{"es", "fr"}), "tr");
  EXPECT_EQ(detect_language("хлопец"), "ru");
  EXPECT_EQ(detect_language("хлопец", Strings{"be", "en"}), "be");
  EXPECT_EQ(detect_language("Could you please close the window?", Strings{"de"}), "en");
}

// The compact detector names Japanese for most short texts in Han letters,
// Chinese ones too, with its usual share of the text: that is no sure answer.
TEST(DefaultIdentifier, TakesNoShortChineseTextForJapanese) {
  for (const char* chinese : {"星期五", "取消", "昨天", "上周五"}) {
    EXPECT_EQ(detect_language(chinese), "zh-Hans") << chinese;
    EXPECT_EQ(detect_source_language(chinese, "I will see you then", nullptr), "zh-Hans")
        << chinese;
  }
}

// Kanji that read as Japanese words ("月曜日" is 月曜 and 日) are Japanese to
// a reader of both Japanese and Chinese; to anyone else, and in a Chinese
// sentence, they are Chinese.
TEST(DefaultIdentifier, TakesKanjiThatReadAsJapaneseWordsForJapaneseOnlyToAReaderOfJapanese) {
  const Strings both{"ja", "zh-Hans"};
  for (const char* japanese : {"月曜日", "今週", "2週間", "来週"}) {
    EXPECT_EQ(detect_language(japanese), "zh-Hans") << japanese;
    EXPECT_EQ(detect_language(japanese, both), "ja") << japanese;
    EXPECT_EQ(detect_source_language(japanese, "I will see you then", nullptr, both), "ja")
        << japanese;
    EXPECT_EQ(detect_source_language(japanese, "我们下个星期见面吧。", nullptr, both), "zh-Hans")
        << japanese;
  }
  for (const char* chinese : {"星期一", "本周"}) {
    EXPECT_EQ(detect_language(chinese, both), "zh-Hans") << chinese;
  }
}

// Sentences with names and loan words are in the language of their ordinary
// words, for a reader of English and German and for one who reads neither:
// a name's letters rule no language out, and its letter sequences outvote
// none.
TEST(DefaultIdentifier, ReadsSentencesWithNamesInTheLanguageOfTheirOrdinaryWords) {
  const Strings english_and_german{"en", "de"};
  const Strings neither{"ja"};
  const std::pair<const char*, const char*> cases[] = {
      {"Zürich and Kraków are lovely cities.", "en"},
      {"The meeting with Müller moved to São Paulo.", "en"},
      {"We had dinner with Søren and Zoë in Reykjavík.", "en"},
      {"Thanks to Stepan Golosunov, Matt Johnson, and Alexander Krivenyshev.", "en"},
      {"Wir haben uns mit João und Françoise in Kraków getroffen.", "de"},
      {"Nous avons dîné avec Jürgen et Søren à Kraków.", "fr"},
      {"Fuimos a Zürich con Søren y Łukasz el verano pasado.", "es"},
  };
  for (const auto& [text, tag] : cases) {
    EXPECT_EQ(detect_language(text), tag) << text;
    EXPECT_EQ(detect_language(text, english_and_german), tag) << text;
    EXPECT_EQ(detect_language(text, neither), tag) << text;
  }
}

// A short text all of whose words the reader's language knows is in it; a
// text the reader's languages do not know whole keeps its own answer.
TEST(DefaultIdentifier, GivesAShortTextThatIsGoodEnglishToAReaderOfEnglish) {
  const Strings english_and_german{"en", "de"};
  const std::pair<const char*, const char*> known[] = {
      {"dollar sign", "en"},
      {"yuan character, in hong kong and taiwan", "en"},
      {"vielen Dank für alles", "de"},
  };
  for (const auto& [text, tag] : known) {
    EXPECT_EQ(detect_language(text, english_and_german), tag) << text;
  }
  for (const auto& [text, tag] : {std::pair{"muchas gracias por todo", "es"},
                                  std::pair{"Der Zug hatte schon wieder Verspätung.", "de"}}) {
    EXPECT_EQ(detect_language(text, Strings{"en"}), tag) << text;
  }
}

// The word looked up in a sentence with names gets the sentence's language,
// as a reader of English and German meets it.
TEST(DefaultIdentifier, GivesAWordTheLanguageOfItsSentenceWithNames) {
  testing::FakeWordLanguages dictionaries;
  dictionaries.know("lovely", {"en"});
  dictionaries.know("meeting", {"en", "de"});
  const Strings reader{"en", "de"};
  EXPECT_EQ(detect_source_language("lovely", "Zürich and Kraków are lovely cities.", &dictionaries,
                                   reader),
            "en");
  EXPECT_EQ(detect_source_language("meeting", "The meeting with Müller moved to São Paulo.",
                                   &dictionaries, reader),
            "en");
  EXPECT_EQ(detect_source_language("lovely", "Zürich and Kraków are lovely cities.", nullptr),
            "en");
}

// Without a context sentence, a word or phrase that the spelling dictionary
// of one of the reader's languages knows whole is in that language; the
// dictionaries of languages the reader does not read, and a phrase they know
// only in part, change nothing.
TEST(DetectSourceLanguage, GivesAPhraseTheReadersLanguageWhoseDictionaryKnowsItWhole) {
  ScriptedIdentifier identifier;
  identifier.answer = Identification{L::Uzbek, true, 0.3};
  testing::FakeWordLanguages dictionaries;
  dictionaries.know("dollar", {"en-US", "uz"});
  dictionaries.know("blorft", {"en-US"});
  dictionaries.know("Zeitgeist", {"de-DE", "en-US"});
  struct Case {
    const char* text;
    Strings reader;
    const char* expected;
  };
  const Case cases[] = {
      {"dollar blorft", {"en", "de"}, "en-US"},  // the dictionary's own tag
      {"dollar blorft", {"ja"}, "uz"},           // no dictionary of the reader's knows it
      {"dollar", {"uz", "en"}, "uz"},            // the detected language knows it too
      {"dollar glimp", {"en"}, "uz"},            // known in part
      {"Zeitgeist", {"de"}, "de-DE"},           {"dollar blorft", {}, "uz"},  // no reader
  };
  for (const Case& c : cases) {
    EXPECT_EQ(detect_source_language(c.text, std::nullopt, &dictionaries, c.reader, identifier),
              c.expected)
        << c.text;
  }
  // The words are asked as written: a German noun is known only capitalised.
  const Strings asked = dictionaries.asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "Zeitgeist"), asked.end());
}

// Words the engines would take for the fallback language of their script,
// which never writes one of their letters.
TEST(DefaultIdentifier, GivesNoWordToALanguageThatLacksOneOfItsLetters) {
  const std::pair<const char*, const char*> cases[] = {
      {"сніг", "uk"}, {"љиљан", "sr"}, {"چائے", "ur"}, {"mulțumesc", "ro"}, {"чайник", "ru"},
  };
  for (const auto& [text, tag] : cases) EXPECT_EQ(detect_language(text), tag) << text;
  const std::optional<Identification> answer =
      default_language_identifier().identify("پارکنگ", std::nullopt);
  ASSERT_TRUE(answer.has_value());
  EXPECT_NE(answer->language, L::Arabic);
}

// Some of the system's fingerprints were cut from text in a legacy encoding
// read as Latin-1 (Esperanto, Latvian) or with letters spelled as "&i;"
// (Turkish); read back, their own letters count again.
TEST(DefaultIdentifier, ReadsTheLettersOfFingerprintsInLegacyEncodings) {
  const std::pair<const char*, L> cases[] = {
      {"aŭtuno", L::Esperanto}, {"ŝanĝi", L::Esperanto},  {"pēdējā nedēļā", L::Latvian},
      {"kışın", L::Turkish},    {"değiştir", L::Turkish}, {"yarın", L::Turkish},
  };
  const LanguageIdentifier& ngram = language_identifier(IdentifierEngine::NGram);
  for (const auto& [text, language] : cases) {
    const std::optional<Identification> answer = ngram.identify(text, std::nullopt);
    ASSERT_TRUE(answer.has_value()) << text;
    EXPECT_EQ(identifier_language_tag(answer->language), identifier_language_tag(language)) << text;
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
