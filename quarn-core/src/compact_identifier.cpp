#include "compact_identifier.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>  // before the detector's headers, which need it
#include <string>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "identifier_languages.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/script.hpp"

namespace quarn::core {
namespace {

using L = IdentifierLanguage;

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

// The detector's codes of some languages, comma-separated ("fr,iw").
std::string compact_codes(const LanguageSet& languages) {
  std::string codes;
  for (IdentifierLanguage language : identifier_languages()) {
    if (!has_language(languages, language)) continue;
    std::string_view code = identifier_language_tag(language);
    if (code == "he") code = "iw";
    if (code == "jv") code = "jw";
    if (code == "nb") code = "no";
    if (code == "zh-Hans") code = "zh";
    if (!codes.empty()) codes += ',';
    codes += code;
  }
  return codes;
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

}  // namespace

CompactIdentifier::CompactIdentifier() : languages_(compact_languages()) {
  keep_freed_memory();
}

std::optional<CompactIdentifier::Scored> CompactIdentifier::identify_scored(
    std::string_view input, const std::optional<LanguageSet>& allowed,
    const LanguageSet& hinted) const {
  std::string repaired;
  const std::string_view text = well_formed(input, repaired);
  if (text.empty() || text.size() > INT_MAX) return std::nullopt;
  CLD2::Language top[3];
  int percent[3];
  double normalized[3];
  int text_bytes = 0;
  bool reliable = false;
  const std::string hint = hinted.any() ? compact_codes(hinted) : std::string();
  const CLD2::CLDHints hints{hint.c_str(), "", CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
  CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), true,
                                 hint.empty() ? nullptr : &hints, CLD2::kCLDFlagBestEffort, top,
                                 percent, normalized, nullptr, &text_bytes, &reliable);
  for (int i = 0; i < 3; ++i) {
    std::optional<IdentifierLanguage> language = from_compact(top[i]);
    if (!language || !allows(allowed, *language)) continue;
    // The share of the text in that language, halved when the detector is
    // not sure of its answer. The detector counts one byte of padding it
    // adds to the text, which would hold a short text in one language
    // well below a full share.
    double confidence = percent[i] / 100.0;
    if (text_bytes > 1) {
      confidence = std::min(1.0, confidence * text_bytes / (text_bytes - 1));
    }
    if (!reliable || i > 0) confidence *= 0.5;
    return Scored{{*language, seen_in_latin(*language, text), confidence}, normalized[i]};
  }
  return std::nullopt;
}

std::optional<Identification> CompactIdentifier::identify(
    std::string_view text, const std::optional<LanguageSet>& allowed) const {
  std::optional<Scored> scored = identify_scored(text, allowed);
  if (!scored) return std::nullopt;
  return scored->identification;
}

}  // namespace quarn::core
