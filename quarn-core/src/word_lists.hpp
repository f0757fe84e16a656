#pragma once
// The most frequent words of the languages that have a word list, and the
// words of an interface in them (data/identifier/words.txt, ui-words.txt):
// evidence on short texts, where character n-grams say little about which
// of two close languages a word belongs to.

#include <span>
#include <string>
#include <string_view>

#include "quarn/core/identifier.hpp"

namespace quarn::core {

// Texts of more words than this are left to the engines.
inline constexpr std::size_t kWordListMaxWords = 12;

// The languages the words of a text of 1 to kWordListMaxWords words speak
// against: those with a list that holds fewer of its words than the list
// that holds the most, and, when one list holds every word and one of them
// has four letters or more, the languages without a list, except those so
// close to a language whose list holds them all that they share many words
// (Croatian to Serbian; Latin to the Romance languages on two words or
// more). A language whose only list is of interface words counts as one
// without a list, except where its list holds them all. None when no list
// holds any of the words, except for a single word: one made of two words
// (of four letters or more) of the lists of compounding languages leaves
// standing the languages whose lists hold both, as if they held the word,
// and one of four letters or more that neither the English list nor the
// English dictionary holds speaks against English.
LanguageSet languages_lacking_words_of(std::string_view text);

// What the words of a short text say: the languages they speak against (as
// above), and the listed languages whose lists hold the most of them (none
// when no list holds any).
struct WordEvidence {
  LanguageSet lacking;
  LanguageSet holding_most;
};
WordEvidence word_evidence_of(std::string_view text);

// Whether a language has a full list of its words (not interface words
// alone).
bool has_full_list(IdentifierLanguage language);

// Whether the list of a language that has a full one holds every one of the
// words (lower case); for English, its list or the forms of its spelling
// dictionary. False for no words.
bool list_holds_all(IdentifierLanguage language, std::span<const std::string> words);

// Whether the Han letters of a text read as Japanese words rather than
// Chinese ones: each run of them splits into words of the Japanese list, in
// fewer words than it splits into those of the Chinese list, if it splits at
// all ("月曜日" is 月曜 and 日 in Japanese, but no Chinese word holds 曜).
bool han_reads_as_japanese_words(std::string_view text);

}  // namespace quarn::core
