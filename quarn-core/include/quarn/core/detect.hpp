#pragma once
// Language detection: the CJK shortcut, the script rules, the stop-word vote
// and the statistical identifier behind them. Every function has an overload
// that takes the identifier to use; the short forms use the default one.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/detect_tables.hpp"
#include "quarn/core/identifier.hpp"
#include "quarn/core/word_languages.hpp"

namespace quarn::core {

// "ja" for any kana, "ko" for any Hangul; when Han letters are more than half
// of all letters, "ja" if one of them is a kanji form only Japanese writes,
// else "zh-Hans"; otherwise none.
std::optional<std::string> detect_cjk_language(std::string_view text);

std::optional<std::string> detect_language(std::string_view text);
std::optional<std::string> detect_language(std::string_view text,
                                           const LanguageIdentifier& identifier);
// With the languages the user reads and is answered in (tags, in any form):
// a short text that reads nearly as well in one of them as in the best
// language gets it, unless the identifier has strong evidence for another.
std::optional<std::string> detect_language(std::string_view text,
                                           std::span<const std::string> user_languages);
std::optional<std::string> detect_language(std::string_view text,
                                           std::span<const std::string> user_languages,
                                           const LanguageIdentifier& identifier);

// The source language of a word or phrase, helped by its context sentence, by
// the spelling dictionaries that know the word and by the user's languages
// (as for detect_language).
std::optional<std::string> detect_source_language(std::string_view text,
                                                  std::optional<std::string_view> context,
                                                  WordLanguages* word_languages,
                                                  std::span<const std::string> user_languages = {});
std::optional<std::string> detect_source_language(std::string_view text,
                                                  std::optional<std::string_view> context,
                                                  WordLanguages* word_languages,
                                                  std::span<const std::string> user_languages,
                                                  const LanguageIdentifier& identifier);
std::optional<std::string> detect_source_language(std::string_view text,
                                                  std::optional<std::string_view> context,
                                                  WordLanguages* word_languages,
                                                  const LanguageIdentifier& identifier);

// One of the given tags (in the caller's own form), or none.
std::optional<std::string> detect_among_languages(std::string_view text,
                                                  std::span<const std::string> tags);
std::optional<std::string> detect_among_languages(std::string_view text,
                                                  std::span<const std::string> tags,
                                                  const LanguageIdentifier& identifier);

// The words of a text for the vote: lower-cased maximal runs of letters.
std::vector<std::string> vote_words(std::string_view text);

// The stop-word vote, one list at a time. The hits of every list are counted
// in one pass over the words, on the first step.
struct StopwordVote {
  std::span<const std::string> words;
  std::size_t next_list = 0;                       // index into stopword_lists()
  std::optional<std::vector<std::size_t>> hits{};  // per list, once counted
};

struct StopwordScore {
  std::string_view tag;
  std::size_t hits = 0;

  bool operator==(const StopwordScore&) const = default;
};

// The next list, from `vote.next_list` on, with at least two hits, and
// advances past it; none when the lists run out.
std::optional<StopwordScore> next_stopword_score(StopwordVote& vote);

}  // namespace quarn::core
