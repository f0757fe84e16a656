#pragma once
// The script of a letter or of a text, as the OCR joining rules and the
// language detection see it.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace quarn::core {

// Ordinals are fixed: other components store and compare them.
enum class ScriptClass : std::uint8_t {
  Latin = 0,
  Han = 1,
  Kana = 2,
  Hangul = 3,
  Cyrillic = 4,
  Arabic = 5,
  Hebrew = 6,
  Greek = 7,
  Thai = 8,
  Devanagari = 9,
  Other = 10,
};

inline constexpr int kScriptClassCount = 11;

std::string_view script_class_name(ScriptClass script);

// A letter is an ASCII letter, or a character at or above U+00AA with the
// Unicode Alphabetic property.
bool is_letter(char32_t character);

// The class of a letter; none for anything that is not a letter.
std::optional<ScriptClass> script_class_of(char32_t character);

// Kana when any kana letter occurs; otherwise the class with the most
// letters, a tie going to the class whose first letter comes later; none for
// a text without letters. Invalid UTF-8 is read as U+FFFD (not a letter).
std::optional<ScriptClass> dominant_script(std::string_view text);

// A word of a text for language detection: a maximal run of letters (byte
// offsets, end exclusive), and whether its first letter that has case is a
// capital, as a name's is ("Kraków", "ʻAnau", "DST"); a word of a script
// without case is not.
struct LetterRun {
  std::size_t start = 0;
  std::size_t end = 0;
  bool capitalised = false;
};
std::vector<LetterRun> letter_runs(std::string_view text);

}  // namespace quarn::core
