#include "quarn/core/identifier.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <unicode/unistr.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "ngram_ranker.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"
#include "quarn/core/text.hpp"
#include "word_lists.hpp"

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

// --- n-gram ranker (fingerprint distances) ---------------------------------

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
               const LanguageSet& second_set, const LanguageSet& third = {}) const {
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
    ranking.lead =
        second == INT_MAX || best <= 0 ? 1.0 : (static_cast<double>(second) - best) / best;
    return ranking;
  }

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    return rank(text, allowed ? *allowed : all_languages(), LanguageSet(), LanguageSet()).best;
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
        std::string text =
            repaired_fingerprint(file, read_file(std::string(kFingerprintDir) + file + ".lm"));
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

class CompactIdentifier final : public LanguageIdentifier {
 public:
  CompactIdentifier() : languages_(compact_languages()) { keep_freed_memory(); }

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
                                        const LanguageSet& hinted = {}) const {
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

  std::optional<Identification> identify(std::string_view text,
                                         const std::optional<LanguageSet>& allowed) const override {
    std::optional<Scored> scored = identify_scored(text, allowed);
    if (!scored) return std::nullopt;
    return scored->identification;
  }

 private:
  LanguageSet languages_;
};

// --- both engines ------------------------------------------------------------------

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
  std::optional<Identification> hinted_own(std::string_view text,
                                           const std::optional<Scored>& compact,
                                           const Ranking& ranking, const LanguageSet& own,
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

  std::optional<Identification> combine(const std::optional<Scored>& compact,
                                        const Ranking& ranking, std::size_t words) const {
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
  std::optional<Identification> read_as_own(const std::optional<Scored>& compact,
                                            const Ranking& ranking, const LanguageSet& own,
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

  // The settings below were tuned on the tuning sets only (tests/data/langid:
  // the tuning declaration, the tuning everyday texts, the short texts).
  //
  // Above this confidence, and with at least this score, the compact
  // detector's answer stands against the ranker's, unless the ranker finds
  // it farther than its own answer by more than 200 % of its best distance
  // divided by the number of words. The detector names English, with a
  // middling score, for words it has never seen, so English needs more.
  static constexpr double kCompactSure = 0.5;
  static constexpr double kCompactScore = 300;
  static constexpr double kCompactEnglishScore = 900;
  static constexpr double kGapOverrules = 2;
  // Against a weaker compact answer the ranker's stands when the compact
  // one is farther than its own by 5 % of its distance divided by the
  // number of words (25 % for English, the detector's answer for words it
  // does not know, but also for many English words it scores low); else
  // the compact one.
  static constexpr double kRankerGap = 0.05;
  static constexpr double kRankerGapEnglish = 0.25;
  // The lead over the runner-up that a language only the ranker knows needs
  // to win: 2 %, and 20 % more per 1000 of the compact detector's score for
  // its own answer, divided by the number of words (for a word the compact
  // detector scores 800: 18 %; for eight such words: 2.3 %).
  static constexpr double kOutsiderLead = 0.02;
  static constexpr double kOutsiderLeadPerScore = 0.2 / 1000;
  static constexpr double kScoreCap = 2000;
  // A user's own language wins when the compact detector names it with this
  // score, or when its distance is within this share (divided by the number
  // of words) of the best one and the compact detector has no score of this
  // strength for the other language.
  static constexpr double kOwnCompactScore = 900;
  static constexpr double kOwnTolerance = 0.1;
  static constexpr double kStrongCompactScore = 600;
  // Else the one the compact detector names when told of the user's
  // languages wins where the closest of them is within this share (divided
  // by the number of words) of the best distance, unless the detector's
  // score for its own answer reaches the second figure. Chosen as the widest
  // share that costs a reader of English and Chinese at most 1.5 points on
  // the tuning everyday texts in other languages.
  static constexpr double kHintGap = 0.15;
  static constexpr double kHintedAgainst = 2000;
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
