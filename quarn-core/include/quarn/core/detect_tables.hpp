#pragma once
// The constant tables of language detection: the statistical identifier's
// languages with their tags, and the stop-word lists of the vote.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::core {

// The 69 languages the statistical identifier reports, in the order in which
// a tag is searched for.
enum class IdentifierLanguage : std::uint8_t {
  Esperanto,
  English,
  Russian,
  Mandarin,
  Spanish,
  Portuguese,
  Italian,
  Bengali,
  French,
  German,
  Ukrainian,
  Georgian,
  Arabic,
  Hindi,
  Japanese,
  Hebrew,
  Yiddish,
  Polish,
  Amharic,
  Javanese,
  Korean,
  Bokmal,
  Danish,
  Swedish,
  Finnish,
  Turkish,
  Dutch,
  Hungarian,
  Czech,
  Greek,
  Bulgarian,
  Belarusian,
  Marathi,
  Kannada,
  Romanian,
  Slovene,
  Croatian,
  Serbian,
  Macedonian,
  Lithuanian,
  Latvian,
  Estonian,
  Tamil,
  Vietnamese,
  Urdu,
  Thai,
  Gujarati,
  Uzbek,
  Punjabi,
  Azerbaijani,
  Indonesian,
  Telugu,
  Persian,
  Malayalam,
  Oriya,
  Burmese,
  Nepali,
  Sinhala,
  Khmer,
  Turkmen,
  Akan,
  Zulu,
  Shona,
  Afrikaans,
  Latin,
  Slovak,
  Catalan,
  Tagalog,
  Armenian,
};

inline constexpr std::size_t kIdentifierLanguageCount = 69;

// Every identifier language, in the order above.
std::span<const IdentifierLanguage> identifier_languages();

// The tag the program uses for an identifier language ("zh-Hans" for Mandarin,
// "nb" for Bokmal).
std::string_view identifier_language_tag(IdentifierLanguage language);

// The first identifier language whose tag has the tag's primary subtag
// (zh-TW gives Mandarin; "no" gives none, the identifier says "nb").
std::optional<IdentifierLanguage> identifier_language_for_tag(std::string_view tag);

// One of the seventeen stop-word lists of the vote.
struct StopwordList {
  std::string_view tag;
  std::span<const std::string_view> words;  // lower case, composed form
};

std::span<const StopwordList> stopword_lists();

// Whether a Han character is a kanji form that only Japanese writes (図, 駅),
// not Simplified or Traditional Chinese.
bool is_japanese_only_kanji(char32_t character);

// Whether the language writes every letter of the text that is in its own
// script. For the languages detection falls back to, strictly: English (a to
// z, and the accents of common loan words), Russian (no і, ў, ј, љ...),
// Arabic (no پ, گ, ی, ے...) and Hindi (no ळ, ऱ). For the others, the letters
// of the Latin and Cyrillic scripts are compared with the language's
// alphabet (its main and auxiliary exemplar letters in the Unicode CLDR,
// data/identifier/alphabets.txt); a language without one writes everything.
bool writes_letters_of(IdentifierLanguage language, std::string_view text);

// The identifier languages (bit i: the language of ordinal i) that do not
// write every letter of the text, as `writes_letters_of` tells.
std::bitset<kIdentifierLanguageCount> languages_lacking_letters_of(std::string_view text);

}  // namespace quarn::core
