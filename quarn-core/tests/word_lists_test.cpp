#include "word_lists.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::core {
namespace {

using L = IdentifierLanguage;

// The languages of a set that a text's words leave standing, among some.
std::vector<L> kept_among(std::string_view text, std::initializer_list<L> candidates) {
  const LanguageSet lacking = languages_lacking_words_of(text);
  std::vector<L> kept;
  for (L language : candidates) {
    if (!has_language(lacking, language)) kept.push_back(language);
  }
  return kept;
}

// A text, some candidate languages, and those its words leave standing.
struct KeptCase {
  const char* text;
  std::initializer_list<L> candidates;
  std::vector<L> kept;
};

template <std::size_t N>
void expect_kept(const KeptCase (&cases)[N]) {
  for (const KeptCase& c : cases) {
    EXPECT_EQ(kept_among(c.text, c.candidates), c.kept) << c.text;
  }
}

// A list that holds more of the words rules out the listed languages that
// hold fewer, whatever the case of the text; a language without a list
// stands beside its close neighbour (Latin only on two words or more) and
// falls when an unrelated list holds every word; Serbian is listed in both
// its alphabets.
TEST(WordLists, RuleOutTheLanguagesWhoseListsHoldFewerOfTheWords) {
  const KeptCase cases[] = {
      {"Здравей", {L::Russian, L::Bulgarian, L::Ukrainian, L::Macedonian}, {L::Bulgarian}},
      {"tack så mycket", {L::Swedish, L::Danish, L::Bokmal}, {L::Swedish}},
      {"takk skal du ha", {L::Swedish, L::Danish, L::Bokmal}, {L::Bokmal}},
      {"gister", {L::Afrikaans, L::Dutch, L::German}, {L::Afrikaans, L::Dutch}},
      {"FRÜHSTÜCK", {L::German, L::Dutch, L::Akan, L::Zulu}, {L::German}},
      {"ne znam",
       {L::Serbian, L::Croatian, L::Slovene, L::Czech, L::Akan},
       {L::Serbian, L::Croatian, L::Slovene}},
      // "хвала" is Russian too ("praise"), which Russian's dictionary knows.
      {"хвала",
       {L::Serbian, L::Croatian, L::Russian, L::Bulgarian},
       {L::Serbian, L::Croatian, L::Russian}},
      {"muito obrigado",
       {L::Portuguese, L::Spanish, L::Latin, L::Turkmen},
       {L::Portuguese, L::Latin}},
      // One everyday word a Romance list holds is that language's, not Latin.
      {"Obrigado", {L::Portuguese, L::Spanish, L::Latin, L::Turkmen}, {L::Portuguese}},
      {"ventana", {L::Spanish, L::Latin}, {L::Spanish}},
      // A word another list holds that a language's own list lacks but its
      // spelling dictionary accepts: the language is not ruled out.
      {"bonjour", {L::French, L::Afrikaans, L::German}, {L::French, L::Afrikaans}},
      {"страница", {L::Russian, L::Bulgarian, L::Ukrainian}, {L::Russian, L::Bulgarian}},
      // Words of menus and buttons, which subtitles seldom say, are listed
      // from an interface's translations.
      {"Pausieren", {L::German, L::French, L::Dutch}, {L::German}},
      {"Importera", {L::Swedish, L::Danish, L::English}, {L::Swedish}},
      // Persian, Arabic, Indonesian and Turkish keep no unlisted neighbour.
      {"کتابخانه", {L::Persian, L::Urdu}, {L::Persian}},
      {"perpustakaan", {L::Indonesian, L::Javanese}, {L::Indonesian}},
      {"kütüphane", {L::Turkish, L::Azerbaijani, L::Turkmen}, {L::Turkish, L::Turkmen}},
      // Words of fewer than four letters are in many lists by chance.
      {"sa at", {L::Tagalog, L::Akan}, {L::Tagalog, L::Akan}},
  };
  expect_kept(cases);
}

// A single word no list holds, made of two words of a compounding
// language's list (with or without a linking "s"), is of the languages whose
// lists hold both; in a text of several words it says nothing.
TEST(WordLists, TakeACompoundForTheLanguagesThatHoldItsParts) {
  const KeptCase cases[] = {
      {"Muziekspeler", {L::Dutch, L::German, L::English, L::Akan}, {L::Dutch}},
      {"Geburtstagskuchen", {L::German, L::Dutch, L::English, L::Zulu}, {L::German}},
      {"Videospelare", {L::Swedish, L::Danish, L::Italian, L::Zulu}, {L::Swedish}},
      // Dutch writes many English words.
      {"Dropshadow", {L::English, L::Dutch, L::Italian, L::Turkmen}, {L::English, L::Dutch}},
      {"Muziekspeler balk", {L::Dutch, L::Akan}, {L::Dutch, L::Akan}},
  };
  expect_kept(cases);
}

// A language whose only list is of interface words (Croatian, Zulu, ...) is
// judged as one without a list, except that its list holding the words
// counts: it stands beside the other lists that hold them, and alone it
// rules the others out.
TEST(WordLists, JudgeALanguageByItsInterfaceWordsOnlyForIt) {
  const KeptCase cases[] = {
      {"Preglednik", {L::Croatian, L::Serbian, L::Slovene, L::Akan}, {L::Croatian}},
      {"Datoteka", {L::Croatian, L::Slovene, L::Czech}, {L::Croatian, L::Slovene}},
      // Slovene's list alone holds it: Croatian falls as a language without one.
      {"Nastavitve", {L::Slovene, L::Croatian, L::Akan}, {L::Slovene}},
  };
  expect_kept(cases);
}

// A single word of four letters or more that neither the English list nor
// the English dictionary holds, and that is no English compound, is not
// English; on shorter words, or on several unknown ones, nothing is said.
TEST(WordLists, RuleOutEnglishForASingleWordItsDictionaryLacks) {
  const KeptCase cases[] = {
      {"Textkantenstil", {L::English, L::German, L::Akan}, {L::German, L::Akan}},
      {"kirjastoxq", {L::English, L::Finnish, L::Zulu}, {L::Finnish, L::Zulu}},
      {"aardvarks", {L::English, L::Afrikaans}, {L::English, L::Afrikaans}},  // a dictionary form
      {"qzx", {L::English, L::Akan}, {L::English, L::Akan}},
      {"Textkantenstil Lydspilleren", {L::English, L::German}, {L::English, L::German}},
  };
  expect_kept(cases);
}

// No word in any list, no word at all, or more words than the lists judge:
// the words speak against no language.
TEST(WordLists, SayNothingWithoutAListedWordOrOnLongTexts) {
  const std::string twelve = "the cat and the dog were home all day on the farm";
  for (const std::string& text :
       std::vector<std::string>{"xqzv wqtr", "", "123 !?", twelve + " with"}) {
    EXPECT_TRUE(languages_lacking_words_of(text).none()) << text;
  }
  EXPECT_TRUE(has_language(languages_lacking_words_of(twelve), L::Akan));
}

// Han letters read as Japanese only where the Japanese list splits every run
// of them, with a word of two letters or more, into fewer words than the
// Chinese list does, if it can at all.
TEST(WordLists, TellJapaneseKanjiWordsFromChineseOnes) {
  const std::pair<const char*, bool> cases[] = {
      {"月曜日", true},                           // 月曜 日; no Chinese word holds 曜
      {"今週", true},                             // one Japanese word, two Chinese ones (今 週)
      {"2週間", true},                            // digits are no Han letters
      {"来週 月曜日", true},  {"星期一", false},  // Chinese: 星期 一
      {"本周", false},                            // 周 is no Japanese word
      {"羽球", false},         // two single kanji the Japanese list happens to hold
      {"来週 图书馆", false},  // every run must read as Japanese
      {"hello", false},       {"", false},
  };
  for (const auto& [text, japanese] : cases) {
    EXPECT_EQ(han_reads_as_japanese_words(text), japanese) << text;
  }
}

}  // namespace
}  // namespace quarn::core
