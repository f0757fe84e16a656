#pragma once
// The character classes that line reassembly, paragraphs, the pointer word
// and the blocks share, and the byte range of a text they cut.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quarn::ocr::chars {

// An ASCII letter or a character with the Unicode Alphabetic property.
bool is_letter(char32_t c);
// A letter in the Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan or Mandaic
// blocks or their presentation forms.
bool is_rtl_letter(char32_t c);
// A letter, an ASCII digit or a character with the Unicode Numeric property.
bool is_alphanumeric(char32_t c);
// An ASCII a-z or a letter with the Unicode Lowercase property.
bool is_lowercase_letter(char32_t c);

// The first letter of the text, if any.
std::optional<char32_t> first_letter(std::string_view text);
// The first alphanumeric character of the text, if any.
std::optional<char32_t> first_alphanumeric(std::string_view text);
// Whether the text has a letter whose first letter is right-to-left.
bool starts_with_rtl_letter(std::string_view text);

// The bytes from `start` to `end` of the text, both clamped into it.
inline std::string_view slice(std::string_view text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::clamp(end, start, text.size());
  return text.substr(start, end - start);
}

}  // namespace quarn::ocr::chars
