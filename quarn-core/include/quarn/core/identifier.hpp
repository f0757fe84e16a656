#pragma once
// The statistical language identifier behind language detection: one of the
// 69 identifier languages for a text, optionally restricted to a set, with the
// script it saw and a confidence from 0 to 1.

#include <bitset>
#include <optional>
#include <string_view>

#include "quarn/core/detect_tables.hpp"

namespace quarn::core {

using LanguageSet = std::bitset<kIdentifierLanguageCount>;

inline void add_language(LanguageSet& set, IdentifierLanguage language) {
  set.set(static_cast<std::size_t>(language));
}
inline bool has_language(const LanguageSet& set, IdentifierLanguage language) {
  return set.test(static_cast<std::size_t>(language));
}

struct Identification {
  IdentifierLanguage language = IdentifierLanguage::English;
  bool latin_script = true;  // whether the language was seen in Latin letters
  double confidence = 0.0;   // 0 to 1

  bool operator==(const Identification&) const = default;
};

class LanguageIdentifier {
 public:
  virtual ~LanguageIdentifier() = default;
  // The language of the text; `allowed` limits the answer to a set (none
  // means all 69). None when nothing fits.
  virtual std::optional<Identification> identify(
      std::string_view text, const std::optional<LanguageSet>& allowed) const = 0;
  // As `identify`, but a text that reads nearly as well in one of the
  // `preferred` languages (the user's own) as in the best one gets that
  // language. Without such evidence of its own, an identifier ignores them.
  virtual std::optional<Identification> identify_preferring(
      std::string_view text, const std::optional<LanguageSet>& allowed,
      const LanguageSet& preferred) const {
    (void)preferred;
    return identify(text, allowed);
  }
};

// Which engines answer: the n-gram ranker, the compact detector, or both.
// Combined, each engine is asked only about the languages it can name: the
// compact detector decides among the languages both know when its evidence
// is strong and the ranker does not find its answer far behind, the ranker
// otherwise; a language only the ranker knows needs a lead over the
// runner-up that grows as the text gets shorter, and the compact detector
// decides where its answer is one the ranker has no fingerprint for. Before
// either is asked, the letters of the text rule out the languages that never
// write one of them, and the words of a short text those whose lists of
// frequent words hold fewer of them than another language's list.
enum class IdentifierEngine { NGram, Compact, Combined };

// The process-wide identifier the detection functions use by default; built
// on first use, shared read-only between threads.
const LanguageIdentifier& default_language_identifier();

// An identifier of one engine, for measuring them against each other.
const LanguageIdentifier& language_identifier(IdentifierEngine engine);

}  // namespace quarn::core
