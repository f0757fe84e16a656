#pragma once
// Recognition passes in several scripts: language tags, the recognizer
// languages of each script, the plan of further passes and the tests that
// judge whether a later pass reads better.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/script.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

using core::ScriptClass;

// The comparable form of a language tag such as "zh-Hans-CN" or "sr_Latn".
struct ParsedTag {
  std::string language;               // primary subtag, ASCII lower case
  std::optional<std::string> script;  // four-letter script subtag, lower case

  // Same language, and the same script when both name one.
  bool matches(const ParsedTag& other) const;
  // Same language and script, an absent script counting as a value.
  bool operator==(const ParsedTag&) const = default;
};

ParsedTag parse_language_tag(std::string_view tag);

// Whether the tag matches one of the script's recognizer languages.
bool ocr_tag_in_script(const ParsedTag& tag, ScriptClass script);

// The scripts whose recognizer languages include the tag, in class order.
std::vector<ScriptClass> scripts_of_ocr_language(std::string_view tag);

// Every installed language once, the ones the user reads or answers in (and,
// with a script, those of that script) first.
std::vector<std::string> ocr_languages_for_scripts(std::span<const std::string> installed,
                                                   std::span<const std::string> reading,
                                                   std::span<const std::string> answers,
                                                   std::optional<ScriptClass> script);

// At most two installed languages of other scripts than `first` for further
// recognition passes, in the order to run them.
std::vector<std::string> plan_ocr_passes(std::span<const std::string> installed,
                                         std::span<const std::string> reading,
                                         std::span<const std::string> answers,
                                         std::optional<ScriptClass> script, std::string_view first);

// Whether a line of a spaced script holds a token whose characters are far
// wider than the line's usual: a sign that the text was read in the wrong
// script.
bool count_stretched_tokens(std::span<const OcrTextLine> lines);

// Whether the candidate pass reads the current text's Latin letters about as
// well and adds letters of the script of its language.
bool evaluate_script_pass(std::string_view current, std::string_view candidate,
                          std::string_view tag);

// Whether at least half of the text's letters are of the scripts of the
// recognizer language `tag`: text really written in them, not text of
// another script with a few stray letters.
bool mostly_in_script_of(std::string_view text, std::string_view tag);

// Whether the candidate has strictly more letters than the current text.
bool has_more_letters(std::string_view current, std::string_view candidate);

// The text's ASCII letters in order, lower-cased.
std::string ascii_letters(std::string_view text);

}  // namespace quarn::ocr
