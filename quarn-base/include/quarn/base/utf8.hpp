#pragma once
// Text helpers. Text is UTF-8 in std::string everywhere; offsets between
// components are byte offsets. UTF-16 units are counted only where pages or
// the platform need them. Every function here is total: invalid UTF-8 is read
// as if each maximal ill-formed subsequence were U+FFFD, and offsets past the
// end are clamped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quarn::text {

inline constexpr char32_t kReplacement = U'\uFFFD';

// One decoded scalar value and the number of bytes it took (at least 1 when
// the input is not empty). Invalid input gives U+FFFD for its maximal
// ill-formed subpart.
struct Decoded {
  char32_t scalar = kReplacement;
  std::size_t length = 0;
};

// Decodes the scalar value that starts at `offset` (0 length at the end).
Decoded decode_at(std::string_view text, std::size_t offset);

// Appends the UTF-8 form of `scalar`; surrogates and values past U+10FFFF
// become U+FFFD.
void append_utf8(std::string& out, char32_t scalar);
std::string utf8_of(char32_t scalar);

bool is_valid_utf8(std::string_view bytes);

// The text with every maximal ill-formed subsequence replaced by U+FFFD.
std::string decode_lossy(std::string_view bytes);

// Number of Unicode scalar values (U+FFFD counted for each invalid subpart).
std::size_t count_scalars(std::string_view text);

// The text's first `count` scalar values (the whole text when it has fewer).
std::string_view first_scalars(std::string_view text, std::size_t count);

// Number of UTF-16 code units the text takes.
std::size_t count_utf16_units(std::string_view text);

// Whether `offset` falls on the start of a scalar value (or the end).
bool is_char_boundary(std::string_view text, std::size_t offset);

// The nearest character boundary at or before `offset` (clamped to the size).
std::size_t floor_char_boundary(std::string_view text, std::size_t offset);

// The nearest character boundary at or after `offset` (clamped to the size).
std::size_t ceil_char_boundary(std::string_view text, std::size_t offset);

// UTF-16 offset of the character boundary at or before `byte_offset`.
std::size_t utf16_offset_of_byte(std::string_view text, std::size_t byte_offset);

// Byte offset of a UTF-16 offset. An offset between the two halves of a
// surrogate pair falls back to the start of that character; past the end
// gives the size.
std::size_t byte_offset_of_utf16(std::string_view text, std::size_t utf16_offset);

// Conversion to and from UTF-16. Unpaired surrogates become U+FFFD.
std::u16string to_utf16(std::string_view text);
std::string from_utf16(std::u16string_view units);

// Unicode White_Space (the ICU property) at either end removed.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
bool is_white_space(char32_t scalar);
// Whether the text is empty or white space only.
bool is_blank(std::string_view text);

// ASCII case folding: only A-Z change; every other byte stays as it is.
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool ascii_equal_ignore_case(std::string_view left, std::string_view right);
bool ascii_starts_with_ignore_case(std::string_view text, std::string_view prefix);

// Calls `visit(scalar, byte_offset, byte_length)` for each scalar value.
template <typename Visit>
void for_each_scalar(std::string_view text, Visit&& visit) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    Decoded decoded = decode_at(text, offset);
    visit(decoded.scalar, offset, decoded.length);
    offset += decoded.length;
  }
}

}  // namespace quarn::text
