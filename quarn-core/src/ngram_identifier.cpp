#include "ngram_identifier.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>

#include <unicode/unistr.h>

#include "identifier_languages.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::core {

// Fingerprints the system's n-gram data lacks, compiled in (see data/identifier).
extern const std::string_view kShonaFingerprint;

namespace {

// The fingerprints of the libexttextcat-data package.
constexpr const char* kFingerprintDir = "/usr/share/libexttextcat/";

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// A few of the system's fingerprints were cut from text in a legacy 8-bit
// encoding that was read as Latin-1: the Esperanto one holds "aý" for "aŭ"
// and "æi" for "ĉi", the Latvian one "î" for "ī", the Hungarian one "õ" for
// "ő". Such a letter never meets real text, so the fingerprint lost its most
// telling n-grams. Their characters are the bytes of the original encoding,
// which reads them back; a file with any other character is left as it is.
struct LegacyFingerprint {
  std::string_view file;
  const char* encoding;
};
constexpr LegacyFingerprint kLegacyFingerprints[] = {
    {"eo", "ISO-8859-3"}, {"lv", "windows-1257"}, {"hu", "ISO-8859-2"}};

// The Turkish fingerprint was cut from text that spelled ı, ş and ğ as "&i;",
// "&s;" and "&g;": its n-grams that hold a whole such name get the letter,
// and those that hold only a piece of one, which no text has, are dropped.
std::string unescaped_turkish_fingerprint(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kNames[] = {
      {"&i;", "ı"}, {"&s;", "ş"}, {"&g;", "ğ"}};
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    const std::size_t tab = line.find_first_of(" \t");
    std::string gram = line.substr(0, tab);
    for (const auto& [name, letter] : kNames) {
      for (std::size_t at; (at = gram.find(name)) != std::string::npos;) {
        gram.replace(at, name.size(), letter);
      }
    }
    if (gram.empty() || gram.find_first_of("&;") != std::string::npos) continue;
    out += gram;
    out += '\n';
  }
  return out;
}

std::string repaired_fingerprint(std::string_view file, std::string text) {
  if (file == "tr") return unescaped_turkish_fingerprint(text);
  const char* encoding = nullptr;
  for (const LegacyFingerprint& legacy : kLegacyFingerprints) {
    if (legacy.file == file) encoding = legacy.encoding;
  }
  if (encoding == nullptr || text.size() > INT32_MAX) return text;
  std::string bytes;
  bool latin1 = true;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    latin1 = latin1 && c <= 0xFF;
    bytes.push_back(static_cast<char>(c));
  });
  if (!latin1) return text;
  const icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), encoding);
  if (decoded.isBogus()) return text;
  std::string repaired;
  decoded.toUTF8String(repaired);
  return repaired;
}

}  // namespace

NGramIdentifier::NGramIdentifier() {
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

NGramIdentifier::Ranking NGramIdentifier::rank(std::string_view text, const LanguageSet& allowed,
                                               const LanguageSet& first,
                                               const LanguageSet& second_set,
                                               const LanguageSet& third) const {
  const std::optional<ScriptClass> script = dominant_script(text);
  if (!script) return {};
  const Group& group = groups_[static_cast<std::size_t>(*script)];
  if (group.languages.empty()) return {};
  const std::vector<int> distances = group.ranker.distances(text);
  // The best and the runner-up distance of different languages.
  int best = INT_MAX;
  int second = INT_MAX;
  Ranking ranking;
  std::optional<IdentifierLanguage> winner;
  for (std::size_t i = 0; i < distances.size(); ++i) {
    const IdentifierLanguage language = group.languages[i];
    if (!has_language(allowed, language)) continue;
    const int distance = distances[i];
    if (has_language(first, language)) ranking.in_first.offer(language, distance);
    if (has_language(second_set, language)) ranking.in_second.offer(language, distance);
    if (has_language(third, language)) ranking.in_third.offer(language, distance);
    if (distance < best) {
      if (winner != language) second = best;
      best = distance;
      winner = language;
    } else if (distance < second && winner != language) {
      second = distance;
    }
  }
  if (!winner) return {};
  ranking.best =
      Identification{*winner, *script == ScriptClass::Latin && !written_in_other_script(*winner),
                     margin_confidence(best, second)};
  ranking.distance = best;
  ranking.lead = second == INT_MAX || best <= 0 ? 1.0 : (static_cast<double>(second) - best) / best;
  return ranking;
}

std::optional<Identification> NGramIdentifier::identify(
    std::string_view text, const std::optional<LanguageSet>& allowed) const {
  return rank(text, allowed ? *allowed : all_languages(), LanguageSet(), LanguageSet()).best;
}

// The ranker gives distances, not probabilities: the confidence grows with
// the runner-up's lead over the winner (a 25 % lead or more counts as sure)
// and stays at or below 0.9, so on its own it never overrides a script rule.
double NGramIdentifier::margin_confidence(int best, int second) {
  if (second == INT_MAX) return 0.9;
  if (best <= 0) return 0.9;
  const double lead = (static_cast<double>(second) - best) / best;
  return std::min(0.9, std::max(0.0, lead / 0.25 * 0.9));
}

// The system's fingerprints and the compiled-in ones, with their languages.
std::vector<std::pair<IdentifierLanguage, std::string>> NGramIdentifier::read_fingerprints() {
  std::vector<std::pair<IdentifierLanguage, std::string>> fingerprints;
  for (IdentifierLanguage language : identifier_languages()) {
    std::string tag(identifier_language_tag(language));
    // Languages with two scripts have a fingerprint for each.
    std::vector<std::string> files{tag};
    if (tag == "sr") files = {"sr-Cyrl", "sr-Latn"};
    if (tag == "uz") files = {"uz", "uz-Cyrl"};
    for (const std::string& file : files) {
      // A few languages have no fingerprint; the compact detector covers them.
      std::string text =
          repaired_fingerprint(file, read_file(std::string(kFingerprintDir) + file + ".lm"));
      if (!text.empty()) fingerprints.emplace_back(language, std::move(text));
    }
  }
  fingerprints.emplace_back(IdentifierLanguage::Shona, std::string(kShonaFingerprint));
  return fingerprints;
}

}  // namespace quarn::core
