#pragma once
// The n-gram engine of the language identifier: the distances of a text's
// character n-grams to the fingerprints of libexttextcat-data and to the few
// compiled in.

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ngram_ranker.hpp"
#include "quarn/core/identifier.hpp"
#include "quarn/core/script.hpp"

namespace quarn::core {

// A text is compared only with the fingerprints written in its own script
// (the dominant script of the fingerprint's n-grams): a fingerprint in other
// letters says nothing about it, and fewer comparisons are faster.
class NGramIdentifier final : public LanguageIdentifier {
 public:
  NGramIdentifier();

  // The languages that have a fingerprint: the only ones this engine can name.
  const LanguageSet& languages() const { return languages_; }

  // The closest of some languages and its distance.
  struct Closest {
    std::optional<IdentifierLanguage> language;
    int distance = INT_MAX;

    void offer(IdentifierLanguage candidate, int candidate_distance) {
      if (candidate_distance < distance) {
        language = candidate;
        distance = candidate_distance;
      }
    }
  };

  // The closest language among the allowed ones, with its lead over the
  // runner-up of another language, and the closest of three subsets.
  struct Ranking {
    std::optional<Identification> best;
    int distance = INT_MAX;
    double lead = 0.0;  // (runner-up's distance - best distance) / best distance
    Closest in_first;
    Closest in_second;
    Closest in_third;

    // How much farther than the best the closest of the third subset is, as
    // a share of the best distance.
    double gap_to_third() const {
      if (!in_third.language || distance <= 0) return 0.0;
      return (static_cast<double>(in_third.distance) - distance) / distance;
    }
  };

  Ranking rank(std::string_view text, const LanguageSet& allowed, const LanguageSet& first,
               const LanguageSet& second_set, const LanguageSet& third = {}) const;

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override;

 private:
  struct Group {
    ngram::Ranker ranker;
    std::vector<IdentifierLanguage> languages;  // by fingerprint index
  };

  static double margin_confidence(int best, int second);
  static std::vector<std::pair<IdentifierLanguage, std::string>> read_fingerprints();

  std::array<Group, kScriptClassCount> groups_;
  LanguageSet languages_;
};

}  // namespace quarn::core
