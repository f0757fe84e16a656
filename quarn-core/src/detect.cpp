#include "quarn/core/detect.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <unordered_map>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"
#include "quarn/core/text.hpp"
#include "word_lists.hpp"

namespace quarn::core {
namespace {

constexpr double kScriptOverrideConfidence = 0.9;
// Above this the identifier's preference for its own answer over the vote's,
// the two alone compared, overrules the vote.
constexpr double kVoteOverruled = 0.1;
// A text with fewer words that begin with no capital is judged with its
// names.
constexpr std::size_t kLeastOrdinaryWords = 2;
// A single word is often a word of several languages ("Start", "Film",
// "Video"): the identifier and the word lists judge it as before.
constexpr std::size_t kLeastWordsToKnow = 2;

// The text in composed form (NFC), which the stop-word lists are written in
// and the identifier's models were trained on: applications and documents
// that hand over decomposed accents would otherwise split words at every
// combining mark. Detection alone sees it; the caller's text keeps its bytes.
// Holds the normalised copy only when the text needs one.
class Composed {
 public:
  explicit Composed(std::string_view text) : view_(text) {
    if (text.size() > INT32_MAX || std::all_of(text.begin(), text.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        })) {
      return;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return;
    const icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (nfc->isNormalizedUTF8(piece, status) || U_FAILURE(status)) return;
    status = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&copy_);
    nfc->normalizeUTF8(0, piece, sink, nullptr, status);
    if (U_SUCCESS(status)) view_ = copy_;
  }
  Composed(const Composed&) = delete;
  Composed& operator=(const Composed&) = delete;

  std::string_view view() const { return view_; }

 private:
  std::string copy_;
  std::string_view view_;
};

std::optional<std::string> tag_of(const std::optional<Identification>& identified) {
  if (!identified) return std::nullopt;
  return std::string(identifier_language_tag(identified->language));
}

// The identifier with the languages of the user (those it can name), which
// decide close calls on short texts.
struct Reader {
  const LanguageIdentifier& identifier;
  LanguageSet own;

  Reader(const LanguageIdentifier& identifier, std::span<const std::string> user_languages)
      : identifier(identifier) {
    for (const std::string& tag : user_languages) {
      if (auto language = identifier_language_for_tag(tag)) add_language(own, *language);
    }
  }

  // Over all languages, leaning towards the user's own.
  std::optional<Identification> identify(std::string_view text) const {
    if (own.none()) return identifier.identify(text, std::nullopt);
    return identifier.identify_preferring(text, std::nullopt, own);
  }

  bool reads(IdentifierLanguage language) const { return has_language(own, language); }
};

std::optional<std::string> identify_alone(std::string_view text, const Reader& reader) {
  return tag_of(reader.identify(text));
}

// Whether an answer in the script's language stands against its fixed one:
// where the fixed language does not write every letter of the text ("ru"
// writes no "і"), or where, on a short text, the answer's own word list is
// among those that hold the most of the words and the fixed language's holds
// fewer ("здравей" is a common Bulgarian word the Russian list lacks). A
// language without a list gains nothing from the fixed one's lacking a word.
bool stands_against_fixed(std::string_view fixed_tag, IdentifierLanguage answer,
                          std::string_view text) {
  const std::optional<IdentifierLanguage> fixed = identifier_language_for_tag(fixed_tag);
  if (!fixed) return false;
  if (!writes_letters_of(*fixed, text)) return true;
  const WordEvidence evidence = word_evidence_of(text);
  return has_language(evidence.lacking, *fixed) && has_language(evidence.holding_most, answer);
}

// The text without its names, for the identifier: a name brings the letters
// and letter sequences of its own language, and a sentence that thanks
// three people or lists four towns reads as theirs ("Thanks to Stepan
// Golosunov and Matt Johnson." is Latin to the n-grams). A name is a word
// beginning with a capital other than the first word. None where the text
// has fewer than two words that begin with no capital (a title, "Open
// File", a single word), or no name: then the words are all there is.
std::optional<std::string> without_names(std::string_view text) {
  const std::vector<LetterRun> runs = letter_runs(text);
  std::size_t ordinary = 0;
  std::size_t names = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (!runs[i].capitalised) {
      ++ordinary;
    } else if (i > 0) {
      ++names;
    }
  }
  if (ordinary < kLeastOrdinaryWords || names == 0) return std::nullopt;
  std::string kept;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0 && runs[i].capitalised) continue;
    if (!kept.empty()) kept += ' ';
    kept.append(text.substr(runs[i].start, runs[i].end - runs[i].start));
  }
  return kept;
}

// The words of a short text that a reader's language must know for the text
// to read as that language: its words, less its names where `without_names`
// leaves them out, as written. None for a text of more than
// kWordListMaxWords words.
std::vector<std::string> words_to_know(std::string_view text) {
  const std::vector<LetterRun> runs = letter_runs(text);
  if (runs.empty() || runs.size() > kWordListMaxWords) return {};
  const std::size_t ordinary = static_cast<std::size_t>(std::count_if(
      runs.begin(), runs.end(), [](const LetterRun& run) { return !run.capitalised; }));
  const bool skip_names = ordinary >= kLeastOrdinaryWords;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (skip_names && i > 0 && runs[i].capitalised) continue;
    words.emplace_back(text.substr(runs[i].start, runs[i].end - runs[i].start));
  }
  return words;
}

// A short text all of whose words one of the reader's languages knows (its
// list of words; English also its spelling dictionary's forms) is in that
// language ("dollar sign" is English to a reader of English, not Uzbek),
// unless the answer's own list knows them all as well ("la vie en rose").
// Of several such languages of the reader, the identifier chooses.
std::optional<std::string> known_to_reader(std::string_view text, std::optional<std::string> answer,
                                           const Reader& reader) {
  if (reader.own.none()) return answer;
  std::vector<std::string> words = words_to_know(text);
  if (words.size() < kLeastWordsToKnow) return answer;
  for (std::string& word : words) word = lowercase(word);
  LanguageSet knowing;
  std::optional<IdentifierLanguage> first;
  for (IdentifierLanguage language : identifier_languages()) {
    if (!reader.reads(language) || !list_holds_all(language, words)) continue;
    add_language(knowing, language);
    if (!first) first = language;
  }
  if (!first) return answer;
  const std::optional<IdentifierLanguage> answered =
      answer ? identifier_language_for_tag(*answer) : std::nullopt;
  if (answered && has_language(knowing, *answered)) return answer;
  if (knowing.count() > 1) {
    if (auto chosen = reader.identifier.identify(text, knowing)) {
      return std::string(identifier_language_tag(chosen->language));
    }
  }
  return std::string(identifier_language_tag(*first));
}

// A word or phrase without a context sentence that the spelling dictionary
// of one of the reader's languages knows whole (every word of it, names
// left out as for the word lists) is in that language, unless the detected
// language is one of those that know it. Of several, the identifier
// chooses; the dictionaries' own tags come back ("en-US" stays as given).
std::optional<std::string> known_to_reader_dictionaries(std::string_view text,
                                                        std::optional<std::string> detected,
                                                        WordLanguages& dictionaries,
                                                        std::span<const std::string> readers,
                                                        const LanguageIdentifier& identifier) {
  const std::vector<std::string> words = words_to_know(text);
  if (words.empty() || readers.empty()) return detected;
  std::vector<std::string> knowing;
  for (const std::string& word : words) {
    std::vector<std::string> known = dictionaries.languages_for_word(word);
    if (&word == &words.front()) {
      std::erase_if(known, [&](const std::string& tag) {
        return std::none_of(readers.begin(), readers.end(),
                            [&](const std::string& reader) { return same_language(reader, tag); });
      });
      knowing = std::move(known);
    } else {
      std::erase_if(knowing, [&](const std::string& tag) {
        return std::none_of(known.begin(), known.end(),
                            [&](const std::string& other) { return same_language(other, tag); });
      });
    }
    if (knowing.empty()) return detected;
  }
  for (const std::string& tag : knowing) {
    if (detected && same_language(tag, *detected)) return detected;
  }
  if (knowing.size() == 1) return knowing.front();
  if (auto among = detect_among_languages(text, knowing, identifier)) return among;
  return knowing.front();
}

std::optional<std::string_view> fixed_language_of(ScriptClass script) {
  switch (script) {
    case ScriptClass::Cyrillic:
      return "ru";
    case ScriptClass::Arabic:
      return "ar";
    case ScriptClass::Hebrew:
      return "he";
    case ScriptClass::Greek:
      return "el";
    case ScriptClass::Thai:
      return "th";
    case ScriptClass::Devanagari:
      return "hi";
    default:
      return std::nullopt;
  }
}

// The stop-word vote's own answer: the one language taking part, or the one
// with the most hits, or the identifier's choice among those tied.
std::optional<std::string> vote_winner(std::string_view text,
                                       std::span<const StopwordScore> taking_part,
                                       const Reader& reader) {
  if (taking_part.size() == 1) return std::string(taking_part.front().tag);
  std::size_t most = 0;
  for (const StopwordScore& score : taking_part) most = std::max(most, score.hits);
  LanguageSet leaders;
  std::optional<std::string_view> leader;
  std::size_t leader_count = 0;
  for (const StopwordScore& score : taking_part) {
    if (score.hits != most) continue;
    leader = score.tag;
    ++leader_count;
    if (auto language = identifier_language_for_tag(score.tag)) add_language(leaders, *language);
  }
  if (leader_count == 1) return std::string(*leader);
  if (auto tag = tag_of(reader.identifier.identify(text, leaders))) return tag;
  return identify_alone(text, reader);
}

std::optional<std::string> vote(std::string_view text, std::span<const std::string> words,
                                const Reader& reader) {
  std::vector<StopwordScore> taking_part;
  StopwordVote state{words, 0};
  while (std::optional<StopwordScore> score = next_stopword_score(state)) {
    taking_part.push_back(*score);
  }
  if (taking_part.empty()) return identify_alone(text, reader);
  const std::optional<Identification> identified = reader.identify(text);
  std::optional<std::string> winner = vote_winner(text, taking_part, reader);
  if (!identified || !winner) return winner;
  // The lists share many short words between languages ("de", "la", "en"),
  // so the vote's language stands only where the identifier finds it close
  // to its own answer.
  const std::optional<IdentifierLanguage> voted = identifier_language_for_tag(*winner);
  if (!voted || *voted == identified->language) return winner;
  LanguageSet pair;
  add_language(pair, *voted);
  add_language(pair, identified->language);
  const std::optional<Identification> between = reader.identifier.identify(text, pair);
  if (between && between->language == identified->language &&
      between->confidence > kVoteOverruled) {
    return tag_of(identified);
  }
  return winner;
}

// For every stop word, the lists (one bit each) that hold it.
const std::unordered_map<std::string_view, std::uint32_t>& stopword_index() {
  static const auto index = [] {
    std::unordered_map<std::string_view, std::uint32_t> built;
    const std::span<const StopwordList> lists = stopword_lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
      for (std::string_view word : lists[i].words) built[word] |= std::uint32_t{1} << i;
    }
    return built;
  }();
  return index;
}

std::vector<std::size_t> count_hits(std::span<const std::string> words) {
  std::vector<std::size_t> hits(stopword_lists().size(), 0);
  const auto& index = stopword_index();
  for (const std::string& word : words) {
    const auto found = index.find(word);
    if (found == index.end()) continue;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (found->second & (std::uint32_t{1} << i)) ++hits[i];
    }
  }
  return hits;
}

}  // namespace

std::optional<std::string> detect_cjk_language(std::string_view text) {
  std::size_t letters = 0;
  std::size_t kana = 0;
  std::size_t hangul = 0;
  std::size_t han = 0;
  bool japanese_kanji = false;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    if (!is_letter(c)) return;
    ++letters;
    if (c >= 0x3040 && c <= 0x30FF) ++kana;
    if ((c >= 0x1100 && c <= 0x11FF) || (c >= 0xAC00 && c <= 0xD7AF)) ++hangul;
    if ((c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF)) {
      ++han;
      japanese_kanji = japanese_kanji || is_japanese_only_kanji(c);
    }
  });
  if (letters == 0) return std::nullopt;
  if (kana > 0) return "ja";
  if (hangul > 0) return "ko";
  // Kanji-only Japanese has no kana, but often a form Chinese never writes.
  if (han * 2 > letters) return japanese_kanji ? "ja" : "zh-Hans";
  return std::nullopt;
}

std::vector<std::string> vote_words(std::string_view text) {
  const std::string lower = lowercase(text);
  std::vector<std::string> words;
  std::string word;
  text::for_each_scalar(lower, [&](char32_t c, std::size_t offset, std::size_t length) {
    if (is_letter(c)) {
      word.append(lower, offset, length);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  });
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::optional<StopwordScore> next_stopword_score(StopwordVote& vote) {
  const std::span<const StopwordList> lists = stopword_lists();
  if (!vote.hits) vote.hits = count_hits(vote.words);
  while (vote.next_list < lists.size()) {
    const std::size_t list = vote.next_list++;
    const std::size_t hits = (*vote.hits)[list];
    if (hits >= 2) return StopwordScore{lists[list].tag, hits};
  }
  return std::nullopt;
}

std::optional<std::string> detect_language(std::string_view text) {
  return detect_language(text, {}, default_language_identifier());
}

std::optional<std::string> detect_language(std::string_view text,
                                           const LanguageIdentifier& identifier) {
  return detect_language(text, {}, identifier);
}

std::optional<std::string> detect_language(std::string_view text,
                                           std::span<const std::string> user_languages) {
  return detect_language(text, user_languages, default_language_identifier());
}

std::optional<std::string> detect_language(std::string_view input,
                                           std::span<const std::string> user_languages,
                                           const LanguageIdentifier& identifier) {
  const Composed composed(text::trim(input));
  const std::string_view text = composed.view();
  if (text.empty()) return std::nullopt;
  const Reader reader(identifier, user_languages);
  if (auto cjk = detect_cjk_language(text)) {
    // Han letters alone, without a form only Japanese writes, are Chinese,
    // except to a reader of Japanese: who reads no Chinese, or who reads both
    // and meets kanji that read as Japanese words rather than Chinese ones
    // ("月曜日"). The identifier is not asked: its models name Japanese for
    // many short Chinese texts.
    if (*cjk == "zh-Hans" && reader.reads(IdentifierLanguage::Japanese) &&
        (!reader.reads(IdentifierLanguage::Mandarin) || han_reads_as_japanese_words(text))) {
      return "ja";
    }
    return cjk;
  }

  const std::optional<ScriptClass> script = dominant_script(text);
  if (script) {
    if (auto fixed = fixed_language_of(*script)) {
      const std::optional<Identification> identified = reader.identify(text);
      if (identified && !identified->latin_script &&
          (identified->confidence > kScriptOverrideConfidence ||
           reader.reads(identified->language) ||
           stands_against_fixed(*fixed, identified->language, text))) {
        return known_to_reader(text, tag_of(identified), reader);
      }
      return known_to_reader(text, std::string(*fixed), reader);
    }
  }
  const std::vector<std::string> words = vote_words(text);
  const std::optional<std::string> plain = without_names(text);
  const std::string_view evidence = plain ? std::string_view(*plain) : text;
  if (words.size() < 3) return known_to_reader(text, identify_alone(evidence, reader), reader);
  return known_to_reader(text, vote(evidence, words, reader), reader);
}

std::optional<std::string> detect_among_languages(std::string_view text,
                                                  std::span<const std::string> tags) {
  return detect_among_languages(text, tags, default_language_identifier());
}

std::optional<std::string> detect_among_languages(std::string_view input,
                                                  std::span<const std::string> tags,
                                                  const LanguageIdentifier& identifier) {
  const Composed composed(input);
  const std::string_view text = composed.view();
  LanguageSet allowed;
  for (const std::string& tag : tags) {
    if (auto language = identifier_language_for_tag(tag)) add_language(allowed, *language);
  }
  if (allowed.none()) return std::nullopt;
  const std::optional<Identification> identified = identifier.identify(text, allowed);
  if (!identified) return std::nullopt;
  const std::string_view answer = identifier_language_tag(identified->language);
  for (const std::string& tag : tags) {
    if (same_language(tag, answer)) return tag;
  }
  return std::nullopt;
}

std::optional<std::string> detect_source_language(std::string_view text,
                                                  std::optional<std::string_view> context,
                                                  WordLanguages* word_languages,
                                                  std::span<const std::string> user_languages) {
  return detect_source_language(text, context, word_languages, user_languages,
                                default_language_identifier());
}

std::optional<std::string> detect_source_language(std::string_view text,
                                                  std::optional<std::string_view> context,
                                                  WordLanguages* word_languages,
                                                  const LanguageIdentifier& identifier) {
  return detect_source_language(text, context, word_languages, {}, identifier);
}

std::optional<std::string> detect_source_language(std::string_view input,
                                                  std::optional<std::string_view> context,
                                                  WordLanguages* word_languages,
                                                  std::span<const std::string> user_languages,
                                                  const LanguageIdentifier& identifier) {
  const std::string_view text = text::trim(input);
  std::optional<std::string> from_context;
  if (context && !text::is_blank(*context)) {
    from_context = detect_language(text::trim(*context), user_languages, identifier);
  }
  if (text.empty()) return from_context;
  std::optional<std::string> detected =
      from_context ? from_context : detect_language(text, user_languages, identifier);
  if (auto cjk = detect_cjk_language(text)) {
    // Kanji alone read as Chinese are Japanese in a Japanese sentence, and
    // outside a Chinese one where the text alone is Japanese to the reader.
    if (*cjk == "zh-Hans") {
      const bool japanese_context = from_context && same_language(*from_context, "ja");
      const bool chinese_context = from_context && same_language(*from_context, "zh");
      if (japanese_context) return "ja";
      if (!chinese_context) {
        const std::optional<std::string> alone =
            from_context ? detect_language(text, user_languages, identifier) : detected;
        if (alone && same_language(*alone, "ja")) return "ja";
      }
    }
    return cjk;
  }
  if (word_languages == nullptr) return detected;
  if (!from_context)
    return known_to_reader_dictionaries(text, detected, *word_languages, user_languages,
                                        identifier);

  const std::vector<std::string> known = word_languages->languages_for_word(text);
  if (known.empty()) return from_context;
  for (const std::string& tag : known) {
    if (same_language(tag, *from_context)) return from_context;
  }
  if (known.size() == 1) return known.front();
  if (auto among = detect_among_languages(text, known, identifier)) return among;
  return known.front();
}

}  // namespace quarn::core
