#pragma once
// The compact engine of the language identifier: CLD2's detector, asked
// about the identifier languages its model was trained on.

#include <optional>
#include <string_view>

#include "quarn/core/identifier.hpp"

namespace quarn::core {

class CompactIdentifier final : public LanguageIdentifier {
 public:
  CompactIdentifier();

  const LanguageSet& languages() const { return languages_; }

  // An answer with the detector's score for it: how strongly the text's
  // letter sequences point at the language, per kilobyte of text. A text
  // none of whose sequences the detector knows still gets an answer (often
  // English) with a low score, and a share of the text near 100 %.
  struct Scored {
    Identification identification;
    double score = 0.0;
  };

  // `hinted`: languages the text is likely to be in (the user's own), which
  // the detector weighs in as a prior.
  std::optional<Scored> identify_scored(std::string_view input,
                                        const std::optional<LanguageSet>& allowed,
                                        const LanguageSet& hinted = {}) const;

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override;

 private:
  LanguageSet languages_;
};

}  // namespace quarn::core
