#include "word_lists.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/base/utf8.hpp"
#include "quarn/core/script.hpp"
#include "quarn/core/text.hpp"
#include "word_table.hpp"

namespace quarn::core {

// The word tables of data/identifier/words.txt with ui-words.txt, and of
// english.txt, built with the library (word_tables.S).
extern "C" const std::uint32_t quarn_word_table_image[];
extern "C" const std::uint32_t quarn_english_forms_image[];

namespace {

using L = IdentifierLanguage;

const WordTable& word_table() {
  static const WordTable table = word_table_at(quarn_word_table_image);
  return table;
}

// The forms of the English spelling dictionary that the English list lacks.
const WordTable& english_forms() {
  static const WordTable table = word_table_at(quarn_english_forms_image);
  return table;
}

// A language without a list and a listed one so close to it that a word of
// one is often a word of the other: a list that holds every word of a text
// says nothing against the first. Urdu is not kept beside Persian and
// Arabic, nor Javanese beside Indonesian, Azerbaijani and Uzbek beside
// Turkish or Croatian beside Slovene: those lists hold their languages'
// interface words too, and a word only they hold is more often theirs.
struct Neighbour {
  IdentifierLanguage unlisted;
  IdentifierLanguage listed;
};
constexpr Neighbour kNeighbours[] = {
    {L::Croatian, L::Serbian}, {L::Turkmen, L::Turkish},  {L::Latin, L::Italian},
    {L::Latin, L::Spanish},    {L::Latin, L::Portuguese}, {L::Latin, L::Romanian},
    {L::Latin, L::Catalan},    {L::Latin, L::French},     {L::Tagalog, L::Spanish},
};

// The words of a text, lower-cased: its maximal runs of letters. A text of
// more than kWordListMaxWords words gives none, found without reading it all.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t start = std::string_view::npos;
  text::for_each_scalar(text, [&](char32_t c, std::size_t offset, std::size_t) {
    if (runs.size() > kWordListMaxWords) return;
    if (is_letter(c)) {
      if (start == std::string_view::npos) start = offset;
    } else if (start != std::string_view::npos) {
      runs.push_back(text.substr(start, offset - start));
      start = std::string_view::npos;
    }
  });
  if (start != std::string_view::npos) runs.push_back(text.substr(start));
  std::vector<std::string> words;
  if (runs.size() > kWordListMaxWords) return words;
  words.reserve(runs.size());
  for (std::string_view run : runs) words.push_back(lowercase(run));
  return words;
}

bool holds(const WordTable& table, std::string_view word, IdentifierLanguage language) {
  bool held = false;
  for_each_holder(table, word,
                  [&](IdentifierLanguage holder) { held = held || holder == language; });
  return held;
}

constexpr std::size_t kLongestHanWord = 6;

// The fewest words of a language's list that a run of letters splits into
// (`starts`: the byte offset of each letter, then the run's end); none when
// it does not split into them.
std::optional<std::size_t> fewest_words(const WordTable& table, std::string_view text,
                                        const std::vector<std::size_t>& starts,
                                        IdentifierLanguage language) {
  const std::size_t letters = starts.size() - 1;
  std::vector<std::optional<std::size_t>> fewest(letters + 1);
  fewest[0] = 0;
  for (std::size_t end = 1; end <= letters; ++end) {
    for (std::size_t begin = end > kLongestHanWord ? end - kLongestHanWord : 0; begin < end;
         ++begin) {
      if (!fewest[begin]) continue;
      const std::string_view word = text.substr(starts[begin], starts[end] - starts[begin]);
      if ((!fewest[end] || *fewest[begin] + 1 < *fewest[end]) && holds(table, word, language)) {
        fewest[end] = *fewest[begin] + 1;
      }
    }
  }
  return fewest[letters];
}

// Words this short are in many languages' lists by chance ("sa", "at",
// "ang" are Tagalog too): one list holding all of them says nothing
// against a language that has none.
constexpr std::size_t kTellingWordLetters = 4;

bool has_long_word(const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [](const std::string& word) {
    return text::count_scalars(word) >= kTellingWordLetters;
  });
}

// The languages that write compounds as one word ("Lettergrootte",
// "Videospelare", "Fullscreen"), most of which no list holds whole.
constexpr IdentifierLanguage kCompounding[] = {L::German,   L::Dutch,    L::Afrikaans, L::Swedish,
                                               L::Danish,   L::Bokmal,   L::English,   L::Finnish,
                                               L::Estonian, L::Hungarian};
constexpr std::size_t kCompoundPartLetters = 4;

LanguageSet holders_of(const WordTable& table, std::string_view word) {
  LanguageSet held;
  for_each_holder(table, word, [&](IdentifierLanguage holder) { add_language(held, holder); });
  return held;
}

// The compounding languages whose lists hold two words that make up a word,
// each of four letters or more, with or without a linking "s" between them
// ("Geburtstag" and "Kuchen" in "Geburtstagskuchen").
LanguageSet compound_holders(const WordTable& table, std::string_view word) {
  LanguageSet compounding;
  for (IdentifierLanguage language : kCompounding) add_language(compounding, language);
  std::vector<std::size_t> starts;  // the byte offset of each letter
  text::for_each_scalar(
      word, [&](char32_t, std::size_t offset, std::size_t) { starts.push_back(offset); });
  LanguageSet found;
  for (std::size_t cut = kCompoundPartLetters; cut + kCompoundPartLetters <= starts.size(); ++cut) {
    const LanguageSet with_head = holders_of(table, word.substr(0, starts[cut])) & compounding;
    if (with_head.none()) continue;
    const std::string_view tail = word.substr(starts[cut]);
    LanguageSet with_tail = holders_of(table, tail);
    if (tail.front() == 's' && cut + 1 + kCompoundPartLetters <= starts.size()) {
      with_tail |= holders_of(table, tail.substr(1));
    }
    found |= with_head & with_tail;
  }
  return found;
}

// The languages without a list, less the close neighbours of some listed
// ones.
LanguageSet unlisted_but_neighbours_of(const WordTable& table, const LanguageSet& listed,
                                       bool single_word) {
  LanguageSet unlisted = ~table.listed;
  for (const Neighbour& neighbour : kNeighbours) {
    // One word a Romance list holds is an everyday word of that language:
    // hardly ever Latin, which the n-grams find in many of them.
    if (single_word && neighbour.unlisted == L::Latin) continue;
    if (has_language(listed, neighbour.listed)) {
      unlisted.reset(static_cast<std::size_t>(neighbour.unlisted));
    }
  }
  return unlisted;
}

// What a single word that no list holds says when it is a compound of two
// listed words: it is of the languages whose lists hold both.
WordEvidence compound_evidence_of(const WordTable& table, std::string_view word) {
  if (text::count_scalars(word) < 2 * kCompoundPartLetters) return {};
  const LanguageSet parts = compound_holders(table, word);
  if (parts.none()) return {};
  WordEvidence evidence;
  evidence.holding_most = parts;
  evidence.lacking = (table.listed & ~parts) | unlisted_but_neighbours_of(table, parts, true);
  return evidence;
}

// The compact detector names English for most words it has never seen, and
// the English list lacks most forms of English words: a single word of
// this many letters or more that neither it nor the English dictionary
// holds, and that is no English compound, is hardly English ("Importera",
// "Resetare", "Pozastavit").
constexpr std::size_t kUnknownToEnglishLetters = 4;

bool unknown_to_english(const WordTable& lists, std::string_view word) {
  return text::count_scalars(word) >= kUnknownToEnglishLetters && !holds(lists, word, L::English) &&
         !holds(english_forms(), word, L::English);
}

// What a single word that no list holds says.
WordEvidence unlisted_word_evidence_of(const WordTable& table, std::string_view word) {
  WordEvidence evidence = compound_evidence_of(table, word);
  if (!has_language(evidence.holding_most, L::English) && unknown_to_english(table, word)) {
    add_language(evidence.lacking, L::English);
  }
  return evidence;
}

}  // namespace

bool han_reads_as_japanese_words(std::string_view text) {
  const WordTable& table = word_table();
  std::size_t japanese = 0;
  std::size_t chinese = 0;
  std::size_t letters = 0;
  bool chinese_splits = true;
  bool any = false;
  std::vector<std::size_t> starts;
  auto end_run = [&](std::size_t end) {
    if (starts.empty()) return true;
    letters += starts.size();
    starts.push_back(end);
    const std::optional<std::size_t> as_japanese = fewest_words(table, text, starts, L::Japanese);
    const std::optional<std::size_t> as_chinese = fewest_words(table, text, starts, L::Mandarin);
    starts.clear();
    any = true;
    if (!as_japanese) return false;
    japanese += *as_japanese;
    if (as_chinese) {
      chinese += *as_chinese;
    } else {
      chinese_splits = false;
    }
    return true;
  };
  bool japanese_splits = true;
  text::for_each_scalar(text, [&](char32_t c, std::size_t offset, std::size_t) {
    if (script_class_of(c) == ScriptClass::Han) {
      starts.push_back(offset);
    } else {
      japanese_splits = end_run(offset) && japanese_splits;
    }
  });
  japanese_splits = end_run(text.size()) && japanese_splits;
  // A word of two letters or more among them: single kanji are in both
  // lists or missing from one by chance.
  return any && japanese_splits && japanese < letters && (!chinese_splits || japanese < chinese);
}

WordEvidence word_evidence_of(std::string_view text) {
  const std::vector<std::string> words = words_of(text);
  if (words.empty()) return {};
  const WordTable& table = word_table();
  std::array<std::size_t, kIdentifierLanguageCount> known{};
  for (const std::string& word : words) {
    for_each_holder(table, word,
                    [&](IdentifierLanguage holder) { ++known[static_cast<std::size_t>(holder)]; });
  }
  // The Han lists judge no words: Han text runs whole sentences together.
  const LanguageSet judged = table.listed | table.interface_only;
  for (std::size_t i = 0; i < kIdentifierLanguageCount; ++i) {
    if (!judged.test(i)) known[i] = 0;
  }
  const std::size_t most = *std::max_element(known.begin(), known.end());
  if (most == 0)
    return words.size() == 1 ? unlisted_word_evidence_of(table, words.front()) : WordEvidence{};
  WordEvidence evidence;
  LanguageSet holding_all;
  for (std::size_t i = 0; i < kIdentifierLanguageCount; ++i) {
    if (!judged.test(i)) continue;
    if (known[i] == most) evidence.holding_most.set(i);
    if (known[i] < most && table.listed.test(i)) evidence.lacking.set(i);
    if (known[i] == words.size()) holding_all.set(i);
  }
  if (holding_all.any() && has_long_word(words)) {
    evidence.lacking |=
        unlisted_but_neighbours_of(table, holding_all, words.size() == 1) & ~holding_all;
  }
  return evidence;
}

bool has_full_list(IdentifierLanguage language) {
  return has_language(word_table().listed, language);
}

bool list_holds_all(IdentifierLanguage language, std::span<const std::string> words) {
  if (words.empty() || !has_full_list(language)) return false;
  const WordTable& table = word_table();
  return std::all_of(words.begin(), words.end(), [&](const std::string& word) {
    return holds(table, word, language) ||
           (language == L::English && holds(english_forms(), word, L::English));
  });
}

LanguageSet languages_lacking_words_of(std::string_view text) {
  return word_evidence_of(text).lacking;
}

}  // namespace quarn::core
