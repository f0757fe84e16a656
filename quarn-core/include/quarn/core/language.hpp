#pragma once
// The program's knowledge about languages: the answer-language table, names
// and short codes, comparing and flipping tags, the speech locale of a tag and
// the choice among the installed voices, and the languages the user reads.
//
// Tags are BCP 47 style ("en", "en-GB", "zh-Hans"). A tag's primary subtag
// is its part before the first "-" or "_" (the whole tag without either),
// compared after full Unicode lower-casing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::core {

// One installed speech voice as the speech service offers it.
struct VoiceInfo {
  std::string name;        // display name
  std::string language;    // language tag as the system reports it, e.g. "en-US"
  std::int32_t score = 0;  // higher is preferred
  bool skip = false;       // a voice with this set is never chosen

  VoiceInfo() = default;
  VoiceInfo(std::string_view name, std::string_view language, std::int32_t score)
      : name(name), language(language), score(score) {}

  bool operator==(const VoiceInfo&) const = default;
};

// One row of the fixed answer-language table.
struct AnswerLanguage {
  std::string_view code;
  std::string_view name;  // the language's own name
  std::string_view english_name;

  bool operator==(const AnswerLanguage&) const = default;
};

// The fourteen answer languages in the order the settings page offers them.
std::span<const AnswerLanguage> answer_languages();

// The primary subtag of a tag, lower-cased (full Unicode lower-casing).
std::string primary_subtag(std::string_view tag);

// The row for a tag: exact code (ASCII case-insensitive); then the Chinese
// forms (Traditional for "hant", "-tw", "-hk", else Simplified); then the
// first row with the same primary subtag; else none.
std::optional<AnswerLanguage> find_answer_language(std::string_view tag);

// The English name from the answer table or the twenty further languages,
// else the tag as given.
std::string language_english_name(std::string_view tag);

// The native name from the answer table, else the tag as given.
std::string language_native_name(std::string_view tag);

// The short code of direction labels: "中文", "日本語", "한국어" or the
// primary subtag in upper case.
std::string direction_code(std::string_view tag);

// "EN → 中文".
std::string direction_label(std::string_view source, std::string_view target);

// Whether two tags have the same primary subtag.
bool same_language(std::string_view a, std::string_view b);

// The target the panel's flip chip switches to: none when the second answer
// language is blank or the same language as the answer language; else the
// second answer language when the current target is the answer language,
// else the answer language.
std::optional<std::string> flip_target_language(std::string_view current_target,
                                                std::string_view answer_language,
                                                std::string_view second_answer_language);

// The hint the settings page shows under the second answer language.
std::string second_language_copy(std::string_view answer_language,
                                 std::string_view second_answer_language);

// The locale a speech voice is sought for ("zh-CN" for zh, "en-US" for en,
// a tag with "-" unchanged, an unknown tag unchanged).
std::string speech_locale_for(std::string_view tag);

// The voice for a tag: among the voices not marked `skip`, those whose
// language is the tag's speech locale, else those with the locale's primary
// subtag (split at "-" only); the highest score wins, the earlier on a tie.
std::optional<VoiceInfo> pick_voice(std::span<const VoiceInfo> voices, std::string_view tag);

// The distinct, non-empty primary subtags of the trimmed tags, in order.
std::vector<std::string> distinct_primary_tags(std::span<const std::string> tags);

// The primary subtags of the languages the user reads: from the reading
// languages when any entry is not blank, else from the system languages
// followed by the answer language.
std::vector<std::string> resolve_reading_languages(std::span<const std::string> reading_languages,
                                                   std::span<const std::string> system_languages,
                                                   std::string_view answer_language);

// The languages detection leans towards for a user: the languages they read
// (resolved), then the answer and second answer languages.
std::vector<std::string> detection_languages(std::span<const std::string> reading_languages,
                                             std::string_view answer_language,
                                             std::string_view second_answer_language);

// Whether the tag's primary subtag is in a list of primary subtags; false
// for no tag or an empty one.
bool language_in_list(std::optional<std::string_view> tag,
                      std::span<const std::string> primary_subtags);

}  // namespace quarn::core
