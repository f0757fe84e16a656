#pragma once
// The values in which one lookup's answer travels through the program, with
// the field access by index and name that streamed answers use and the
// cleaning of streamed meanings. Plain data and pure functions: no I/O, no
// threads, no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::core {

// What kind of text was looked up; the ordinal is the enumerator's value.
enum class LookupKind : std::uint8_t { word = 0, phrase = 1, sentence = 2, paragraph = 3 };

// The words of the kinds, by ordinal.
inline constexpr std::array<std::string_view, 4> kLookupKindWords = {"word", "phrase", "sentence",
                                                                     "paragraph"};

// "word", "phrase", "sentence" or "paragraph".
std::string_view lookup_kind_word(LookupKind kind);
// The kind of one of the four words (exact, lower case); none for any other text.
std::optional<LookupKind> lookup_kind_from_word(std::string_view word);

// The answer for a word or phrase. Streamed answers and the panel address the
// ten fields by index (0 = headword ... 9 = register) or by their JSON names.
struct WordEntry {
  static constexpr std::size_t kFieldCount = 10;
  static constexpr std::size_t kSenseInContext = 4;
  static constexpr std::size_t kGeneralMeaning = 5;
  // The JSON key of each field, by index.
  static constexpr std::array<std::string_view, kFieldCount> kFieldNames = {"headword",
                                                                            "lemma",
                                                                            "ipa",
                                                                            "pos",
                                                                            "senseInContext",
                                                                            "generalMeaning",
                                                                            "contextTranslation",
                                                                            "example",
                                                                            "exampleTranslation",
                                                                            "register"};

  std::string headword{};
  std::optional<std::string> lemma{};
  std::optional<std::string> ipa{};
  std::optional<std::string> pos{};
  std::optional<std::string> sense_in_context{};
  std::optional<std::string> general_meaning{};
  std::optional<std::string> context_translation{};
  std::optional<std::string> example{};
  std::optional<std::string> example_translation{};
  std::optional<std::string> register_{};

  // Index 0 to 9 of a field name (exact, case-sensitive); none for other names.
  static std::optional<std::size_t> field_index(std::string_view name);

  // The field with that index; 0 and every index above 9 give the headword.
  std::optional<std::string_view> field(std::size_t index) const;

  // Stores a streamed value, trimmed. An empty value leaves the headword as it
  // was and makes any other field absent; the two meanings lose a leading
  // "in this sentence"-like phrase (strip_context_prefix).
  void set_field(std::size_t index, std::string_view value);

  bool operator==(const WordEntry&) const = default;

 private:
  // The optional field of an index, or null for the headword (0, above 9).
  template <typename Entry>
  static auto* optional_field(Entry& entry, std::size_t index);
};

struct KeyTerm {
  std::string term{};
  std::string meaning{};
  bool operator==(const KeyTerm&) const = default;
};

// The answer for a sentence or paragraph.
struct SentenceEntry {
  std::string translation{};
  std::vector<KeyTerm> key_terms{};  // in the order they arrived
  bool operator==(const SentenceEntry&) const = default;
};

// One finished answer. Members are in the order of the keys of its JSON form
// ("text", "kind", "sourceLanguage", "targetLanguage", "contextSentence",
// "word", "sentence", "provider", "createdAt", "explanation").
struct LookupResult {
  std::string text{};
  LookupKind kind = LookupKind::word;
  std::string source_language{};
  std::string target_language{};
  std::optional<std::string> context_sentence{};
  std::optional<WordEntry> word{};
  std::optional<SentenceEntry> sentence{};
  std::string provider{};
  std::int64_t created_at = 0;  // milliseconds since 1970-01-01 UTC
  std::optional<std::string> explanation{};

  bool operator==(const LookupResult&) const = default;
};

// The trimmed text without a leading phrase such as "in this sentence" or
// "在这个句子中的意思是：" that models put before a meaning. When nothing would
// be left the trimmed text is returned whole.
std::string strip_context_prefix(std::string_view text);

}  // namespace quarn::core
