#pragma once
// Byte tests of the ASCII range, for parsers and formats whose syntax is
// ASCII (addresses, JSON, ids, event lines). Bytes of 0x80 and above are never
// digits, letters or space here. Header-only: these sit on hot paths.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quarn::ascii {

// The sixteen hexadecimal digits, lower case, by value.
inline constexpr std::string_view kLowerHexDigits = "0123456789abcdef";

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

constexpr bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

constexpr bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a hexadecimal digit in either case; -1 for any other byte.
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The C locale's white space: blank, tab, line feed, vertical tab, form feed
// and carriage return.
constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Whether every byte is below 0x80; eight bytes at a time, since most texts
// that reach the callers are plain ASCII.
inline bool is_ascii(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  for (; at < bytes.size(); ++at) {
    if (static_cast<unsigned char>(bytes[at]) >= 0x80) return false;
  }
  return true;
}

}  // namespace quarn::ascii
