#include "quarn/base/utf8.hpp"

#include <unicode/uchar.h>

namespace quarn::text {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The allowed range of the second byte of a sequence, per lead byte; this is
// what rules out overlong forms, surrogates and values past U+10FFFF.
struct LeadInfo {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

LeadInfo lead_info(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

Decoded decode_at(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return {kReplacement, 0};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  const unsigned char lead = bytes[offset];
  if (lead < 0x80) return {lead, 1};
  const LeadInfo info = lead_info(lead);
  if (info.length == 0) return {kReplacement, 1};

  char32_t scalar = lead & (0xFF >> (info.length + 1));
  std::size_t taken = 1;
  while (taken < info.length) {
    if (offset + taken >= size) return {kReplacement, taken};
    const unsigned char byte = bytes[offset + taken];
    const bool ok =
        taken == 1 ? (byte >= info.second_min && byte <= info.second_max) : is_continuation(byte);
    if (!ok) return {kReplacement, taken};
    scalar = (scalar << 6) | (byte & 0x3F);
    ++taken;
  }
  return {scalar, taken};
}

void append_utf8(std::string& out, char32_t scalar) {
  if ((scalar >= 0xD800 && scalar <= 0xDFFF) || scalar > 0x10FFFF) scalar = kReplacement;
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

std::string utf8_of(char32_t scalar) {
  std::string out;
  append_utf8(out, scalar);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[offset]);
    if (byte < 0x80) {
      ++offset;
      continue;
    }
    const Decoded decoded = decode_at(bytes, offset);
    if (decoded.length != lead_info(byte).length) return false;
    offset += decoded.length;
  }
  return true;
}

std::string decode_lossy(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for_each_scalar(bytes,
                  [&](char32_t scalar, std::size_t, std::size_t) { append_utf8(out, scalar); });
  return out;
}

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for_each_scalar(text, [&](char32_t, std::size_t, std::size_t) { ++count; });
  return count;
}

std::string_view first_scalars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
    end += decode_at(text, end).length;
  }
  return text.substr(0, end);
}

std::size_t count_utf16_units(std::string_view text) {
  std::size_t count = 0;
  for_each_scalar(
      text, [&](char32_t scalar, std::size_t, std::size_t) { count += scalar >= 0x10000 ? 2 : 1; });
  return count;
}

bool is_char_boundary(std::string_view text, std::size_t offset) {
  if (offset == 0 || offset == text.size()) return true;
  if (offset > text.size()) return false;
  return floor_char_boundary(text, offset) == offset;
}

std::size_t floor_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  // A scalar is at most 4 bytes long, so its start lies at most 3 bytes back;
  // decoding from there tells where the boundaries are.
  std::size_t start = offset >= 3 ? offset - 3 : 0;
  while (start > 0 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  std::size_t boundary = start;
  while (boundary < offset) {
    const std::size_t next = boundary + decode_at(text, boundary).length;
    if (next > offset) break;
    boundary = next;
  }
  return boundary;
}

std::size_t ceil_char_boundary(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return text.size();
  const std::size_t floor = floor_char_boundary(text, offset);
  if (floor == offset) return offset;
  return floor + decode_at(text, floor).length;
}

std::size_t utf16_offset_of_byte(std::string_view text, std::size_t byte_offset) {
  const std::size_t end = floor_char_boundary(text, byte_offset);
  return count_utf16_units(text.substr(0, end));
}

std::size_t byte_offset_of_utf16(std::string_view text, std::size_t utf16_offset) {
  std::size_t units = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const Decoded decoded = decode_at(text, offset);
    const std::size_t width = decoded.scalar >= 0x10000 ? 2 : 1;
    if (units + width > utf16_offset) return offset;
    units += width;
    offset += decoded.length;
  }
  return text.size();
}

std::u16string to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for_each_scalar(text, [&](char32_t scalar, std::size_t, std::size_t) {
    if (scalar >= 0x10000) {
      const char32_t value = scalar - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(scalar));
    }
  });
  return out;
}

std::string from_utf16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      append_utf8(out, unit);  // unpaired surrogates become U+FFFD
    }
  }
  return out;
}

bool is_white_space(char32_t scalar) {
  return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

std::string_view trim_start(std::string_view text) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const Decoded decoded = decode_at(text, offset);
    if (!is_white_space(decoded.scalar)) break;
    offset += decoded.length;
  }
  return text.substr(offset);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    const std::size_t start = floor_char_boundary(text, end - 1);
    const Decoded decoded = decode_at(text, start);
    if (start + decoded.length != end || !is_white_space(decoded.scalar)) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

bool is_blank(std::string_view text) {
  return trim_start(text).empty();
}

namespace {
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
}  // namespace

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string ascii_uppercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper(c);
  return out;
}

bool ascii_equal_ignore_case(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (ascii_lower(left[i]) != ascii_lower(right[i])) return false;
  }
  return true;
}

bool ascii_starts_with_ignore_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         ascii_equal_ignore_case(text.substr(0, prefix.size()), prefix);
}

}  // namespace quarn::text
