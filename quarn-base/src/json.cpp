#include "quarn/base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::json {
namespace {

// The escape of an ASCII byte, or nullptr when it is written as it is.
const char* short_escape(unsigned char byte) {
  switch (byte) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      return nullptr;
  }
}

void append_escaped_byte(std::string& out, unsigned char byte) {
  if (const char* escape = short_escape(byte)) {
    out += escape;
    return;
  }
  out += "\\u00";
  out.push_back(ascii::kLowerHexDigits[byte >> 4]);
  out.push_back(ascii::kLowerHexDigits[byte & 0xF]);
}

bool needs_escape(unsigned char byte) {
  return byte < 0x20 || byte == '"' || byte == '\\';
}

// Whether the sequence at `offset` (decoded as `decoded`) is well-formed UTF-8.
bool is_well_formed(std::string_view text, std::size_t offset, text::Decoded decoded) {
  if (decoded.scalar != text::kReplacement) return true;
  return decoded.length == 3 && text.substr(offset, 3) == "\xEF\xBF\xBD";
}

// Lays out the shortest round-trip digits of a finite, non-zero magnitude.
// `digits` are the significant digits d1 d2 ... dn and the value is
// 0.d1d2...dn x 10^point.
void lay_out_real(std::string& out, std::string_view digits, int point) {
  const int count = static_cast<int>(digits.size());
  if (point >= count && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    append_integer(out, static_cast<std::int64_t>(point - 1));
  }
}

template <typename J>
void write_value(std::string& out, const J& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      out += "null";
      return;
    case Type::boolean:
      out += value.template get<bool>() ? "true" : "false";
      return;
    case Type::number_integer:
      append_integer(out, value.template get<std::int64_t>());
      return;
    case Type::number_unsigned:
      append_integer(out, value.template get<std::uint64_t>());
      return;
    case Type::number_float:
      append_real(out, value.template get<double>());
      return;
    case Type::string:
      append_string(out, value.template get_ref<const std::string&>());
      return;
    case Type::binary: {
      out.push_back('[');
      bool first = true;
      for (std::uint8_t byte : value.get_binary()) {
        if (!first) out.push_back(',');
        first = false;
        append_integer(out, static_cast<std::uint64_t>(byte));
      }
      out.push_back(']');
      return;
    }
    case Type::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, element);
      }
      out.push_back(']');
      return;
    }
    case Type::object: {
      out.push_back('{');
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, it.key());
        out.push_back(':');
        write_value(out, it.value());
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t run_start = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (needs_escape(byte)) {
        out.append(text, run_start, i - run_start);
        append_escaped_byte(out, byte);
        run_start = i + 1;
      }
      ++i;
      continue;
    }
    const text::Decoded decoded = text::decode_at(text, i);
    if (!is_well_formed(text, i, decoded)) {
      out.append(text, run_start, i - run_start);
      text::append_utf8(out, text::kReplacement);
      run_start = i + decoded.length;
    }
    i += decoded.length;
  }
  out.append(text, run_start, text.size() - run_start);
  out.push_back('"');
}

void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out += "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e±XX.
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                          std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  const char* exponent_start = scientific.data() + e + 1;
  if (*exponent_start == '+') ++exponent_start;
  std::from_chars(exponent_start, end, exponent);
  lay_out_real(out, digits, exponent + 1);
}

std::string real_text(double value) {
  std::string out;
  append_real(out, value);
  return out;
}

void append_integer(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_integer(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string write(const nlohmann::json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::string write(const nlohmann::ordered_json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!has_members_.empty()) {
    if (has_members_.back()) out_.push_back(',');
    has_members_.back() = true;
  }
}

Writer& Writer::begin_object() {
  before_value();
  has_members_.push_back(false);
  if (order_ == KeyOrder::sorted) {
    sorted_objects_.push_back(SortedObject{std::exchange(out_, std::string()), {}});
    return *this;
  }
  out_.push_back('{');
  return *this;
}

Writer& Writer::end_object() {
  has_members_.pop_back();
  if (order_ == KeyOrder::sorted) {
    SortedObject object = std::move(sorted_objects_.back());
    sorted_objects_.pop_back();
    if (!object.members.empty()) object.members.back().second = std::move(out_);
    std::stable_sort(object.members.begin(), object.members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ = std::move(object.outer);
    out_.push_back('{');
    for (std::size_t i = 0; i < object.members.size(); ++i) {
      if (i > 0) out_.push_back(',');
      append_string(out_, object.members[i].first);
      out_.push_back(':');
      out_ += object.members[i].second;
    }
    out_.push_back('}');
    return *this;
  }
  out_.push_back('}');
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_.push_back('[');
  has_members_.push_back(false);
  return *this;
}

Writer& Writer::end_array() {
  out_.push_back(']');
  has_members_.pop_back();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  if (order_ == KeyOrder::sorted) {
    // The text so far is the previous member's value.
    auto& members = sorted_objects_.back().members;
    if (!members.empty()) members.back().second = std::exchange(out_, std::string());
    members.emplace_back(std::string(name), std::string());
    after_key_ = true;
    return *this;
  }
  before_value();
  append_string(out_, name);
  out_.push_back(':');
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

Writer& Writer::value(bool flag) {
  before_value();
  out_ += flag ? "true" : "false";
  return *this;
}

Writer& Writer::value(double real) {
  before_value();
  append_real(out_, real);
  return *this;
}

Writer& Writer::value(std::string_view text) {
  before_value();
  append_string(out_, text);
  return *this;
}

}  // namespace quarn::json
