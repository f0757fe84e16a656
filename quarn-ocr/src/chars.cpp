/*
 * Answers character questions from ASCII ranges where those suffice and from ICU's Unicode
 * properties beyond them. The searches through a text decode one scalar at a time and stop at the
 * first that passes, so a text's direction is judged by its first letter, past leading digits or
 * punctuation.
 */
#include "chars.hpp"

#include <unicode/uchar.h>

#include "quarn/base/utf8.hpp"

namespace quarn::ocr::chars {
namespace {

bool is_ascii_letter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool has_numeric_type(char32_t c) {
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

template <typename Test>
std::optional<char32_t> first_matching(std::string_view text, Test test) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto decoded = text::decode_at(text, offset);
    if (test(decoded.scalar)) return decoded.scalar;
    offset += decoded.length;
  }
  return std::nullopt;
}

}  // namespace

bool is_letter(char32_t c) {
  // Below U+00AA the ASCII letters are the only alphabetic characters, so no ICU lookup is needed.
  if (c < 0xAA) return is_ascii_letter(c);
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_rtl_letter(char32_t c) {
  const bool in_rtl_block =
      (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
  // The ranges also hold digits and punctuation, such as the Arabic-Indic digits, which must not
  // count.
  return in_rtl_block && is_letter(c);
}

bool is_alphanumeric(char32_t c) {
  if (is_letter(c) || (c >= U'0' && c <= U'9')) return true;
  // U+00B2, superscript two, is the first numeric character after the ASCII digits.
  return c >= 0xB2 && has_numeric_type(c);
}

bool is_lowercase_letter(char32_t c) {
  if (c < 0xAA) return c >= U'a' && c <= U'z';
  return is_letter(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

std::optional<char32_t> first_letter(std::string_view text) {
  return first_matching(text, is_letter);
}

std::optional<char32_t> first_alphanumeric(std::string_view text) {
  return first_matching(text, is_alphanumeric);
}

bool starts_with_rtl_letter(std::string_view text) {
  const auto letter = first_letter(text);
  return letter.has_value() && is_rtl_letter(*letter);
}

}  // namespace quarn::ocr::chars
