#pragma once
// The language identifier's two engines together: the answer of the n-gram
// ranker and the compact detector, weighed against each other.

#include <cstddef>
#include <optional>
#include <string_view>

#include "compact_identifier.hpp"
#include "ngram_identifier.hpp"
#include "quarn/core/identifier.hpp"

namespace quarn::core {

// Each engine is asked only about the languages it can name:
// - when both name the same language, that is the answer, with the
//   confidence of either being right (1 - (1 - a)(1 - b));
// - when the ranker's best language is one the compact detector cannot name
//   (Esperanto, Latin, Turkmen, Akan, Zulu, Shona), it wins only on a lead
//   over the runner-up that grows as the text gets shorter and as the
//   compact detector's evidence for its own answer gets stronger; otherwise the
//   ranker's best language that both know stands in for it (an outsider
//   winning on one short word is rarely right);
// - when the compact detector names a language the ranker has no
//   fingerprint for (Javanese, Telugu, Oriya), the compact detector decides;
// - between languages both know, the compact detector decides when its
//   score is high enough (higher for English, its answer for unknown words)
//   and the ranker does not find its answer far behind its own; a weaker
//   compact answer gives way to the ranker's where the ranker finds it
//   farther than its own by a share that shrinks as the text gets longer;
// - with preferred languages (the user's own), an answer outside them gives
//   way to one of them that the compact detector names with a high score, or
//   that the ranker finds nearly as close, unless the compact detector has
//   strong evidence for the answer; failing that, to the one the compact
//   detector names when told of them, where the ranker finds one of them
//   close;
// - on text in Han letters the compact detector's share of the text counts
//   for half: it names Japanese for most short Chinese texts too.
class CombinedIdentifier final : public LanguageIdentifier {
 public:
  CombinedIdentifier(const CompactIdentifier& compact, const NGramIdentifier& ngram)
      : compact_(compact), ngram_(ngram) {}

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    return decide(text, allowed, LanguageSet());
  }

  std::optional<Identification> identify_preferring(std::string_view text,
                                                    const std::optional<LanguageSet>& allowed,
                                                    const LanguageSet& preferred) const override {
    return decide(text, allowed, preferred);
  }

 private:
  using Scored = CompactIdentifier::Scored;
  using Ranking = NGramIdentifier::Ranking;

  std::optional<Identification> decide(std::string_view text,
                                       const std::optional<LanguageSet>& allowed,
                                       const LanguageSet& preferred) const;
  std::optional<Identification> hinted_own(std::string_view text,
                                           const std::optional<Scored>& compact,
                                           const Ranking& ranking, const LanguageSet& own,
                                           std::size_t words) const;
  std::optional<Identification> combine(const std::optional<Scored>& compact,
                                        const Ranking& ranking, std::size_t words) const;
  std::optional<Identification> read_as_own(const std::optional<Scored>& compact,
                                            const Ranking& ranking, const LanguageSet& own,
                                            std::size_t words) const;

  const CompactIdentifier& compact_;
  const NGramIdentifier& ngram_;
};

}  // namespace quarn::core
