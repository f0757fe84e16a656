#include "quarn/core/identifier.hpp"

#include <array>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <cld2/public/compact_lang_det.h>
#include <fingerprint.h>
#include <textcat.h>

#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"

namespace quarn::core {
namespace {

constexpr const char* kFingerprintDir = "/usr/share/libexttextcat/";
constexpr unsigned kMaxNgrams = 400;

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

// Both libraries trust their input to be UTF-8 and read past the end of a
// text that stops inside a character, so ill-formed bytes are replaced first.
std::string_view well_formed(std::string_view text, std::string& repaired) {
  if (text::is_valid_utf8(text)) return text;
  repaired = text::decode_lossy(text);
  return repaired;
}

bool allows(const std::optional<LanguageSet>& allowed, IdentifierLanguage language) {
  return !allowed || has_language(*allowed, language);
}

// --- n-gram ranker (fingerprint distances) ---------------------------------

struct Fingerprint {
  IdentifierLanguage language;
  void* handle;
};

class NGramIdentifier final : public LanguageIdentifier {
 public:
  NGramIdentifier() {
    for (IdentifierLanguage language : identifier_languages()) {
      std::string tag(identifier_language_tag(language));
      // Languages with two scripts have a fingerprint for each.
      std::vector<std::string> files{tag};
      if (tag == "sr") files = {"sr-Cyrl", "sr-Latn"};
      if (tag == "uz") files = {"uz", "uz-Cyrl"};
      for (const std::string& file : files)
        load(language, std::string(kFingerprintDir) + file + ".lm");
    }
  }
  ~NGramIdentifier() override {
    for (Fingerprint& fingerprint : fingerprints_) fp_Done(fingerprint.handle);
  }

  std::optional<Identification> identify(std::string_view input,
                                         const std::optional<LanguageSet>& allowed) const override {
    std::string repaired;
    const std::string_view text = well_formed(input, repaired);
    void* unknown = fp_Init(nullptr);
    if (unknown == nullptr) return std::nullopt;
    fp_SetProperty(unknown, TCPROP_UTF8AWARE, TC_TRUE);
    fp_SetProperty(unknown, TCPROP_MINIMUM_DOCUMENT_SIZE, 1);
    std::optional<Identification> answer;
    if (!text.empty() && text.size() < UINT_MAX &&
        fp_Create(unknown, text.data(), static_cast<uint4>(text.size()), kMaxNgrams) != 0) {
      answer = rank(text, unknown, allowed);
    }
    fp_Done(unknown);
    return answer;
  }

 private:
  void load(IdentifierLanguage language, const std::string& path) {
    // A few languages have no fingerprint; the compact detector covers them.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
    void* handle = fp_Init(nullptr);
    if (handle == nullptr) return;
    fp_SetProperty(handle, TCPROP_UTF8AWARE, TC_TRUE);
    if (fp_Read(handle, path.c_str(), kMaxNgrams) == 0) {
      fp_Done(handle);
      return;
    }
    fingerprints_.push_back({language, handle});
  }

  std::optional<Identification> rank(std::string_view text, void* unknown,
                                     const std::optional<LanguageSet>& allowed) const {
    // The best and the runner-up distance of different languages.
    sint4 best = INT_MAX;
    sint4 second = INT_MAX;
    std::optional<IdentifierLanguage> winner;
    for (const Fingerprint& fingerprint : fingerprints_) {
      if (!allows(allowed, fingerprint.language)) continue;
      const sint4 distance = fp_Compare(fingerprint.handle, unknown, INT_MAX);
      if (distance < best) {
        if (winner != fingerprint.language) second = best;
        best = distance;
        winner = fingerprint.language;
      } else if (distance < second && winner != fingerprint.language) {
        second = distance;
      }
    }
    if (!winner) return std::nullopt;
    return Identification{*winner, seen_in_latin(*winner, text), margin_confidence(best, second)};
  }

  // The ranker gives distances, not probabilities: the confidence grows with
  // the runner-up's lead over the winner (a 25 % lead or more counts as sure)
  // and stays at or below 0.9, so on its own it never overrides a script rule.
  static double margin_confidence(sint4 best, sint4 second) {
    if (second == INT_MAX) return 0.9;
    if (best <= 0) return 0.9;
    const double lead = (static_cast<double>(second) - best) / best;
    return std::min(0.9, std::max(0.0, lead / 0.25 * 0.9));
  }

  std::vector<Fingerprint> fingerprints_;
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

class CompactIdentifier final : public LanguageIdentifier {
 public:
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
};

class CombinedIdentifier final : public LanguageIdentifier {
 public:
  CombinedIdentifier(const LanguageIdentifier& compact, const LanguageIdentifier& ngram)
      : compact_(compact), ngram_(ngram) {}

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    // Without a single letter neither engine has evidence; the n-gram ranker
    // would still rank digits and punctuation and name some language.
    if (!dominant_script(text)) return std::nullopt;
    std::optional<Identification> sure = compact_.identify(text, allowed);
    if (sure && sure->confidence > 0.5) return sure;
    std::optional<Identification> ranked = ngram_.identify(text, allowed);
    return ranked ? ranked : sure;
  }

 private:
  const LanguageIdentifier& compact_;
  const LanguageIdentifier& ngram_;
};

const NGramIdentifier& ngram() {
  static const NGramIdentifier instance;
  return instance;
}

const CompactIdentifier& compact() {
  static const CompactIdentifier instance;
  return instance;
}

}  // namespace

const LanguageIdentifier& language_identifier(IdentifierEngine engine) {
  switch (engine) {
    case IdentifierEngine::NGram:
      return ngram();
    case IdentifierEngine::Compact:
      return compact();
    case IdentifierEngine::Combined:
      break;
  }
  static const CombinedIdentifier combined(compact(), ngram());
  return combined;
}

const LanguageIdentifier& default_language_identifier() {
  return language_identifier(IdentifierEngine::Combined);
}

}  // namespace quarn::core
