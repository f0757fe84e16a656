#include "combined_identifier.hpp"

#include <algorithm>

#include "identifier_languages.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/script.hpp"
#include "word_lists.hpp"

namespace quarn::core {
namespace {

// The languages of a set less those ruled out by a letter of the text they
// never write, and then, on a short text, by the word lists. The engines
// name English, Russian, Arabic or Hindi for many words they do not know in
// those scripts ("сніг" Russian, "پارکنگ" Arabic), and a close neighbour for
// others (Turkish for "Täze ýyl"); on a few words their n-grams say little,
// where a common word is common in few languages.
LanguageSet without_ruled_out(const LanguageSet& set, std::string_view text) {
  LanguageSet kept = set & ~languages_lacking_letters_of(text);
  // The words never rule out every language the letters left.
  const LanguageSet by_words = kept & ~languages_lacking_words_of(text);
  if (by_words.any()) kept = by_words;
  // A text no allowed language could write (a name, a foreign word) is
  // judged as it is.
  return kept.any() ? kept : set;
}

// The words of a text: runs of letters, at most `cap` counted.
std::size_t count_words(std::string_view text, std::size_t cap) {
  std::size_t words = 0;
  bool in_word = false;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    const bool letter = is_letter(c);
    if (letter && !in_word && words < cap) ++words;
    in_word = letter;
  });
  return words;
}

// The settings below were tuned on the tuning sets only (tests/data/langid:
// the tuning declaration, the tuning everyday texts, the short texts).
//
// Above this confidence, and with at least this score, the compact
// detector's answer stands against the ranker's, unless the ranker finds
// it farther than its own answer by more than 200 % of its best distance
// divided by the number of words. The detector names English, with a
// middling score, for words it has never seen, so English needs more.
constexpr double kCompactSure = 0.5;
constexpr double kCompactScore = 300;
constexpr double kCompactEnglishScore = 900;
constexpr double kGapOverrules = 2;
// Against a weaker compact answer the ranker's stands when the compact
// one is farther than its own by 5 % of its distance divided by the
// number of words (25 % for English, the detector's answer for words it
// does not know, but also for many English words it scores low); else
// the compact one.
constexpr double kRankerGap = 0.05;
constexpr double kRankerGapEnglish = 0.25;
// The lead over the runner-up that a language only the ranker knows needs
// to win: 2 %, and 20 % more per 1000 of the compact detector's score for
// its own answer, divided by the number of words (for a word the compact
// detector scores 800: 18 %; for eight such words: 2.3 %).
constexpr double kOutsiderLead = 0.02;
constexpr double kOutsiderLeadPerScore = 0.2 / 1000;
constexpr double kScoreCap = 2000;
// A user's own language wins when the compact detector names it with this
// score, or when its distance is within this share (divided by the number
// of words) of the best one and the compact detector has no score of this
// strength for the other language.
constexpr double kOwnCompactScore = 900;
constexpr double kOwnTolerance = 0.1;
constexpr double kStrongCompactScore = 600;
// Else the one the compact detector names when told of the user's
// languages wins where the closest of them is within this share (divided
// by the number of words) of the best distance, unless the detector's
// score for its own answer reaches the second figure. Chosen as the widest
// share that costs a reader of English and Chinese at most 1.5 points on
// the tuning everyday texts in other languages.
constexpr double kHintGap = 0.15;
constexpr double kHintedAgainst = 2000;
// Above this agreement could not lift the confidence past the script
// override threshold of detection any further.
constexpr double kSkipRanker = 0.9;

}  // namespace

std::optional<Identification> CombinedIdentifier::decide(std::string_view text,
                                                         const std::optional<LanguageSet>& allowed,
                                                         const LanguageSet& preferred) const {
  // Without a single letter neither engine has evidence; the n-gram ranker
  // would still rank digits and punctuation and name some language.
  const std::optional<ScriptClass> script = dominant_script(text);
  if (!script) return std::nullopt;
  const LanguageSet wanted = without_ruled_out(allowed ? *allowed : all_languages(), text);
  const LanguageSet for_compact = wanted & compact_.languages();
  const LanguageSet for_ngram = wanted & ngram_.languages();
  const LanguageSet own = preferred & wanted;

  std::optional<Scored> compact;
  if (for_compact.any()) compact = compact_.identify_scored(text, for_compact);
  // The compact detector names Japanese, with its usual share of the text,
  // for most short texts in Han letters alone, Chinese ones too: there its
  // share is no sure answer of its own.
  if (compact && *script == ScriptClass::Han) compact->identification.confidence *= 0.5;
  if (for_ngram.none()) return compact ? std::optional(compact->identification) : std::nullopt;
  const bool compact_own = compact && has_language(own, compact->identification.language);
  // The languages only the ranker knows are written in Latin letters, so
  // outside Latin text it could change neither a sure answer nor its
  // confidence; skipping it there saves half the time.
  if (compact && *script != ScriptClass::Latin &&
      compact->identification.confidence > kSkipRanker && (own.none() || compact_own)) {
    return compact->identification;
  }
  LanguageSet compact_answer;
  if (compact) add_language(compact_answer, compact->identification.language);
  const Ranking ranking = ngram_.rank(text, for_ngram, for_ngram & compact_.languages(),
                                      own & for_ngram, compact_answer & for_ngram);
  const std::size_t words = count_words(text, 16);
  std::optional<Identification> answer = combine(compact, ranking, words);
  if (!answer || own.none() || has_language(own, answer->language)) return answer;
  if (compact_own && compact->score >= kOwnCompactScore) return compact->identification;
  if (auto mine = read_as_own(compact, ranking, own, words)) return mine;
  if (auto mine = hinted_own(text, compact, ranking, for_compact & own, words)) return mine;
  return answer;
}

// The user's own language the compact detector names when told of them,
// where the ranker finds one of them close enough and the detector had no
// strong evidence for its own answer.
std::optional<Identification> CombinedIdentifier::hinted_own(std::string_view text,
                                                             const std::optional<Scored>& compact,
                                                             const Ranking& ranking,
                                                             const LanguageSet& own,
                                                             std::size_t words) const {
  if (own.none() || !ranking.in_second.language || ranking.distance <= 0) return std::nullopt;
  if (compact && compact->score >= kHintedAgainst) return std::nullopt;
  const double gap =
      (static_cast<double>(ranking.in_second.distance) - ranking.distance) / ranking.distance;
  if (gap * static_cast<double>(words) > kHintGap) return std::nullopt;
  std::optional<Scored> hinted = compact_.identify_scored(text, own, own);
  if (!hinted) return std::nullopt;
  return hinted->identification;
}

std::optional<Identification> CombinedIdentifier::combine(const std::optional<Scored>& compact,
                                                          const Ranking& ranking,
                                                          std::size_t words) const {
  std::optional<Identification> ranked = ranking.best;
  if (!compact || !ranked) return compact ? std::optional(compact->identification) : ranked;
  Identification sure = compact->identification;
  if (sure.language == ranked->language) {
    sure.confidence = 1.0 - (1.0 - sure.confidence) * (1.0 - ranked->confidence);
    return sure;
  }
  if (!has_language(compact_.languages(), ranked->language)) {
    const double needed_lead =
        (kOutsiderLead + kOutsiderLeadPerScore * std::min(compact->score, kScoreCap)) /
        static_cast<double>(words);
    if (ranking.lead >= needed_lead || !ranking.in_first.language) return ranked;
    // Not enough: the closest language both know stands in for it.
    if (*ranking.in_first.language == sure.language) return sure;
    ranked->language = *ranking.in_first.language;
    ranked->latin_script = ranked->latin_script && !written_in_other_script(ranked->language);
  }
  if (!has_language(ngram_.languages(), sure.language)) return sure;
  const double needed_score =
      sure.language == IdentifierLanguage::English ? kCompactEnglishScore : kCompactScore;
  const double gap = ranking.gap_to_third() * static_cast<double>(words);
  if (sure.confidence > kCompactSure && compact->score >= needed_score && gap < kGapOverrules) {
    return sure;
  }
  // A weak compact answer still stands unless the ranker finds it clearly
  // farther than its own.
  const double needed_gap =
      sure.language == IdentifierLanguage::English ? kRankerGapEnglish : kRankerGap;
  return gap >= needed_gap ? *ranked : sure;
}

// The user's own language that the text reads nearly as well as, unless
// the compact detector has strong evidence for the other answer.
std::optional<Identification> CombinedIdentifier::read_as_own(const std::optional<Scored>& compact,
                                                              const Ranking& ranking,
                                                              const LanguageSet& own,
                                                              std::size_t words) const {
  if (!ranking.in_second.language || !ranking.best) return std::nullopt;
  if (compact && compact->score >= kStrongCompactScore &&
      !has_language(own, compact->identification.language)) {
    return std::nullopt;
  }
  const double tolerance = kOwnTolerance / static_cast<double>(words);
  if (ranking.in_second.distance > ranking.distance * (1.0 + tolerance)) return std::nullopt;
  Identification mine = *ranking.best;
  mine.language = *ranking.in_second.language;
  mine.latin_script = mine.latin_script && !written_in_other_script(mine.language);
  return mine;
}

}  // namespace quarn::core
