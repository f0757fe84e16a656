#include "quarn/core/identifier.hpp"

#include <array>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cld2/public/compact_lang_det.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ngram_ranker.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"

namespace quarn::core {

// Fingerprints the system's n-gram data lacks, compiled in (see data/identifier).
extern const std::string_view kShonaFingerprint;

namespace {

// The fingerprints of the libexttextcat-data package.
constexpr const char* kFingerprintDir = "/usr/share/libexttextcat/";

using L = IdentifierLanguage;

// Languages that are written only in another script than Latin.
bool written_in_other_script(IdentifierLanguage language) {
  static constexpr std::array kOther{
      L::Russian,    L::Mandarin, L::Bengali, L::Ukrainian,  L::Georgian,  L::Arabic, L::Hindi,
      L::Japanese,   L::Hebrew,   L::Yiddish, L::Amharic,    L::Korean,    L::Greek,  L::Bulgarian,
      L::Belarusian, L::Marathi,  L::Kannada, L::Macedonian, L::Tamil,     L::Urdu,   L::Thai,
      L::Gujarati,   L::Punjabi,  L::Telugu,  L::Persian,    L::Malayalam, L::Oriya,  L::Burmese,
      L::Nepali,     L::Sinhala,  L::Khmer,   L::Armenian};
  for (IdentifierLanguage other : kOther) {
    if (other == language) return true;
  }
  return false;
}

bool seen_in_latin(IdentifierLanguage language, std::string_view text) {
  if (written_in_other_script(language)) return false;
  // Serbian, Uzbek, Azerbaijani and the rest may come in Cyrillic too.
  std::optional<ScriptClass> script = dominant_script(text);
  return !script || *script == ScriptClass::Latin;
}

// The compact detector trusts its input to be UTF-8 and reads past the end
// of a text that stops inside a character, so ill-formed bytes are replaced
// first.
std::string_view well_formed(std::string_view text, std::string& repaired) {
  if (text::is_valid_utf8(text)) return text;
  repaired = text::decode_lossy(text);
  return repaired;
}

bool allows(const std::optional<LanguageSet>& allowed, IdentifierLanguage language) {
  return !allowed || has_language(*allowed, language);
}

LanguageSet all_languages() {
  LanguageSet all;
  all.set();
  return all;
}

// --- n-gram ranker (fingerprint distances) ---------------------------------

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A text is compared only with the fingerprints written in its own script
// (the dominant script of the fingerprint's n-grams): a fingerprint in other
// letters says nothing about it, and fewer comparisons are faster.
class NGramIdentifier final : public LanguageIdentifier {
 public:
  NGramIdentifier() {
    std::array<std::vector<std::string>, kScriptClassCount> texts;
    for (auto& [language, text] : read_fingerprints()) {
      const std::optional<ScriptClass> script = dominant_script(text);
      if (!script) continue;
      const auto index = static_cast<std::size_t>(*script);
      texts[index].push_back(std::move(text));
      groups_[index].languages.push_back(language);
      add_language(languages_, language);
    }
    for (std::size_t i = 0; i < kScriptClassCount; ++i) {
      const std::vector<std::string_view> views(texts[i].begin(), texts[i].end());
      groups_[i].ranker = ngram::Ranker(views);
    }
  }

  // The languages that have a fingerprint: the only ones this engine can name.
  const LanguageSet& languages() const { return languages_; }

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    const std::optional<ScriptClass> script = dominant_script(text);
    if (!script) return std::nullopt;
    const Group& group = groups_[static_cast<std::size_t>(*script)];
    if (group.languages.empty()) return std::nullopt;
    const std::vector<int> distances = group.ranker.distances(text);
    // The best and the runner-up distance of different languages.
    int best = INT_MAX;
    int second = INT_MAX;
    std::optional<IdentifierLanguage> winner;
    for (std::size_t i = 0; i < distances.size(); ++i) {
      const IdentifierLanguage language = group.languages[i];
      if (!allows(allowed, language)) continue;
      const int distance = distances[i];
      if (distance < best) {
        if (winner != language) second = best;
        best = distance;
        winner = language;
      } else if (distance < second && winner != language) {
        second = distance;
      }
    }
    if (!winner) return std::nullopt;
    return Identification{*winner,
                          *script == ScriptClass::Latin && !written_in_other_script(*winner),
                          margin_confidence(best, second)};
  }

 private:
  struct Group {
    ngram::Ranker ranker;
    std::vector<IdentifierLanguage> languages;  // by fingerprint index
  };

  // The ranker gives distances, not probabilities: the confidence grows with
  // the runner-up's lead over the winner (a 25 % lead or more counts as sure)
  // and stays at or below 0.9, so on its own it never overrides a script rule.
  static double margin_confidence(int best, int second) {
    if (second == INT_MAX) return 0.9;
    if (best <= 0) return 0.9;
    const double lead = (static_cast<double>(second) - best) / best;
    return std::min(0.9, std::max(0.0, lead / 0.25 * 0.9));
  }

  // The system's fingerprints and the compiled-in ones, with their languages.
  static std::vector<std::pair<IdentifierLanguage, std::string>> read_fingerprints() {
    std::vector<std::pair<IdentifierLanguage, std::string>> fingerprints;
    for (IdentifierLanguage language : identifier_languages()) {
      std::string tag(identifier_language_tag(language));
      // Languages with two scripts have a fingerprint for each.
      std::vector<std::string> files{tag};
      if (tag == "sr") files = {"sr-Cyrl", "sr-Latn"};
      if (tag == "uz") files = {"uz", "uz-Cyrl"};
      for (const std::string& file : files) {
        // A few languages have no fingerprint; the compact detector covers them.
        std::string text = read_file(std::string(kFingerprintDir) + file + ".lm");
        if (!text.empty()) fingerprints.emplace_back(language, std::move(text));
      }
    }
    fingerprints.emplace_back(L::Shona, std::string(kShonaFingerprint));
    return fingerprints;
  }

  std::array<Group, kScriptClassCount> groups_;
  LanguageSet languages_;
};

// --- compact detector ----------------------------------------------------------

std::optional<IdentifierLanguage> from_compact(CLD2::Language language) {
  std::string_view code = CLD2::LanguageCode(language);
  // The detector's own codes for a few languages.
  if (code == "iw") code = "he";
  if (code == "jw") code = "jv";
  if (code == "no") code = "nb";
  if (code == "zh-Hant") code = "zh";
  if (code == "un" || code.empty()) return std::nullopt;
  if (code != "zh" && code.size() > 3) return std::nullopt;  // "xx-Latn" and similar
  return identifier_language_for_tag(code);
}

// The compact detector allocates and frees a few hundred kilobytes on every
// call. With glibc's default thresholds that memory goes back to the system
// each time and is faulted in again on the next call, which costs several
// times the detection itself; keeping up to a few megabytes of freed memory
// in the process avoids that.
void keep_freed_memory() {
#if defined(__GLIBC__)
  static const bool kept = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    return true;
  }();
  (void)kept;
#endif
}

// The identifier languages the compact detector can name: all but those its
// model was not trained on (it has names for some of them, but never reports
// them).
LanguageSet compact_languages() {
  LanguageSet known = all_languages();
  for (IdentifierLanguage untrained :
       {L::Esperanto, L::Turkmen, L::Akan, L::Zulu, L::Shona, L::Latin}) {
    known.reset(static_cast<std::size_t>(untrained));
  }
  return known;
}

class CompactIdentifier final : public LanguageIdentifier {
 public:
  CompactIdentifier() : languages_(compact_languages()) { keep_freed_memory(); }

  const LanguageSet& languages() const { return languages_; }

  std::optional<Identification> identify(std::string_view input,
                                         const std::optional<LanguageSet>& allowed) const override {
    std::string repaired;
    const std::string_view text = well_formed(input, repaired);
    if (text.empty() || text.size() > INT_MAX) return std::nullopt;
    CLD2::Language top[3];
    int percent[3];
    double normalized[3];
    int text_bytes = 0;
    bool reliable = false;
    CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), true, nullptr,
                                   CLD2::kCLDFlagBestEffort, top, percent, normalized, nullptr,
                                   &text_bytes, &reliable);
    for (int i = 0; i < 3; ++i) {
      std::optional<IdentifierLanguage> language = from_compact(top[i]);
      if (!language || !allows(allowed, *language)) continue;
      // The share of the text in that language, halved when the detector is
      // not sure of its answer.
      double confidence = percent[i] / 100.0;
      if (!reliable || i > 0) confidence *= 0.5;
      return Identification{*language, seen_in_latin(*language, text), confidence};
    }
    return std::nullopt;
  }

 private:
  LanguageSet languages_;
};

// --- both engines ------------------------------------------------------------------

// Each engine is asked only about the languages it can name, and neither
// engine's confidence decides against a language that only the other one
// knows:
// - the compact detector, when sure, decides among the languages both know;
// - when the ranker's best language is one the compact detector cannot name
//   (Esperanto, Latin, Turkmen, Akan, Zulu, Shona), the ranker decides;
// - when the compact detector names a language the ranker has no
//   fingerprint for (Javanese, Telugu, Oriya), the compact detector decides.
// When both name the same language the confidence is that of either being
// right (1 - (1 - a)(1 - b)).
class CombinedIdentifier final : public LanguageIdentifier {
 public:
  CombinedIdentifier(const CompactIdentifier& compact, const NGramIdentifier& ngram)
      : compact_(compact), ngram_(ngram) {}

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    // Without a single letter neither engine has evidence; the n-gram ranker
    // would still rank digits and punctuation and name some language.
    const std::optional<ScriptClass> script = dominant_script(text);
    if (!script) return std::nullopt;
    const LanguageSet wanted = allowed ? *allowed : all_languages();
    const LanguageSet for_compact = wanted & compact_.languages();
    const LanguageSet for_ngram = wanted & ngram_.languages();

    std::optional<Identification> sure;
    if (for_compact.any()) sure = compact_.identify(text, for_compact);
    if (for_ngram.none()) return sure;
    // The languages only the ranker knows are written in Latin letters, so
    // outside Latin text it could change neither a sure answer nor its
    // confidence; skipping it there saves half the time.
    if (sure && *script != ScriptClass::Latin && sure->confidence > kSkipRanker) return sure;
    std::optional<Identification> ranked = ngram_.identify(text, for_ngram);
    if (!sure || !ranked) return sure ? sure : ranked;
    if (sure->language == ranked->language) {
      sure->confidence = 1.0 - (1.0 - sure->confidence) * (1.0 - ranked->confidence);
      return sure;
    }
    if (!has_language(compact_.languages(), ranked->language)) return ranked;
    if (!has_language(ngram_.languages(), sure->language)) return sure;
    return sure->confidence > kCompactSure ? sure : ranked;
  }

 private:
  // Above this the compact detector's answer stands against the ranker's.
  static constexpr double kCompactSure = 0.5;
  // Above this agreement could not lift the confidence past the script
  // override threshold of detection any further.
  static constexpr double kSkipRanker = 0.9;

  const CompactIdentifier& compact_;
  const NGramIdentifier& ngram_;
};

const NGramIdentifier& ngram_engine() {
  static const NGramIdentifier instance;
  return instance;
}

const CompactIdentifier& compact_engine() {
  static const CompactIdentifier instance;
  return instance;
}

}  // namespace

const LanguageIdentifier& language_identifier(IdentifierEngine engine) {
  switch (engine) {
    case IdentifierEngine::NGram:
      return ngram_engine();
    case IdentifierEngine::Compact:
      return compact_engine();
    case IdentifierEngine::Combined:
      break;
  }
  static const CombinedIdentifier combined(compact_engine(), ngram_engine());
  return combined;
}

const LanguageIdentifier& default_language_identifier() {
  return language_identifier(IdentifierEngine::Combined);
}

}  // namespace quarn::core
