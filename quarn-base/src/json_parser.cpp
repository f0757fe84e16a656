#include "quarn/base/json_parser.hpp"

#include <charconv>
#include <system_error>

#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::json {
namespace {

using ascii::hex_value;
using ascii::is_digit;

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// A recursive-descent reader over the text. It keeps the current line and a
// cached column so that every value's place costs only the bytes since the
// last one.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  JsonResult<Value> parse_document() {
    auto value = parse_value(0);
    if (!value) return value;
    skip_space();
    if (pos_ < text_.size()) return fail(peek_error("trailing characters"));
    return value;
  }

 private:
  // The place after the first `byte` bytes of the text (on the current line).
  Position position_at(std::size_t byte) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    for (; column_byte_ < byte; ++column_byte_) {
      if (!is_continuation(bytes[column_byte_])) ++column_;
    }
    return {line_, column_};
  }
  Position here() { return position_at(pos_); }

  // An error at the character under the cursor, counted as read; at the end
  // of the text, the place after the last character.
  JsonError peek_error(std::string message) {
    const std::size_t counted = pos_ < text_.size() ? pos_ + 1 : pos_;
    return JsonError(std::move(message), position_at(counted));
  }
  JsonError error_here(std::string message) { return JsonError(std::move(message), here()); }
  JsonError eof_error(std::string message) {
    return JsonError(std::move(message), position_at(text_.size()));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  void skip_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) {
      if (text_[pos_] == '\n') {
        ++line_;
        column_ = 0;
        column_byte_ = pos_ + 1;
      }
      ++pos_;
    }
  }

  JsonResult<Value> parse_value(std::size_t depth) {
    skip_space();
    if (at_end()) return fail(eof_error("EOF while parsing a value"));
    const Position start = position_at(pos_ + 1);
    JsonResult<Value> value;
    switch (peek()) {
      case 'n':
        value = parse_literal("null", Value());
        break;
      case 't':
        value = parse_literal("true", Value(true));
        break;
      case 'f':
        value = parse_literal("false", Value(false));
        break;
      case '"': {
        ++pos_;
        auto text = parse_string();
        if (!text) return fail(text.error());
        value = Value(std::move(*text));
        break;
      }
      case '[':
        value = parse_array(depth + 1);
        break;
      case '{':
        value = parse_object(depth + 1);
        break;
      default:
        if (peek() == '-' || is_digit(peek())) {
          value = parse_number();
        } else {
          return fail(peek_error("expected value"));
        }
    }
    if (value) value->set_span(start, here());
    return value;
  }

  JsonResult<Value> parse_literal(std::string_view word, Value result) {
    ++pos_;  // the first letter, already checked
    for (char expected : word.substr(1)) {
      if (at_end()) return fail(eof_error("EOF while parsing a value"));
      if (text_[pos_++] != expected) return fail(error_here("expected ident"));
    }
    return result;
  }

  JsonResult<void> check_depth(std::size_t depth) {
    if (depth > kMaxDepth) return fail(peek_error("recursion limit exceeded"));
    return {};
  }

  JsonResult<Value> parse_array(std::size_t depth) {
    if (auto ok = check_depth(depth); !ok) return fail(ok.error());
    ++pos_;
    Value::Array elements;
    skip_space();
    if (at_end()) return fail(eof_error("EOF while parsing a list"));
    if (peek() == ']') {
      ++pos_;
      return Value(std::move(elements));
    }
    while (true) {
      auto element = parse_value(depth);
      if (!element) return element;
      elements.push_back(std::move(*element));
      skip_space();
      if (at_end()) return fail(eof_error("EOF while parsing a list"));
      if (peek() == ']') {
        ++pos_;
        return Value(std::move(elements));
      }
      if (peek() != ',') return fail(peek_error("expected `,` or `]`"));
      ++pos_;
      skip_space();
      if (!at_end() && peek() == ']') return fail(peek_error("trailing comma"));
    }
  }

  JsonResult<Value> parse_object(std::size_t depth) {
    if (auto ok = check_depth(depth); !ok) return fail(ok.error());
    ++pos_;
    Value::Object members;
    skip_space();
    if (at_end()) return fail(eof_error("EOF while parsing an object"));
    if (peek() == '}') {
      ++pos_;
      return Value(std::move(members));
    }
    while (true) {
      if (peek() != '"') return fail(peek_error("key must be a string"));
      ++pos_;
      auto key = parse_string();
      if (!key) return fail(key.error());
      const Position key_end = here();
      skip_space();
      if (at_end()) return fail(eof_error("EOF while parsing an object"));
      if (peek() != ':') return fail(peek_error("expected `:`"));
      ++pos_;
      auto value = parse_value(depth);
      if (!value) return value;
      members.push_back({std::move(*key), std::move(*value), key_end});
      skip_space();
      if (at_end()) return fail(eof_error("EOF while parsing an object"));
      if (peek() == '}') {
        ++pos_;
        return Value(std::move(members));
      }
      if (peek() != ',') return fail(peek_error("expected `,` or `}`"));
      ++pos_;
      skip_space();
      if (at_end()) return fail(eof_error("EOF while parsing a value"));
      if (peek() == '}') return fail(peek_error("trailing comma"));
    }
  }

  // After the opening quotation mark; stops after the closing one.
  JsonResult<std::string> parse_string() {
    std::string out;
    while (true) {
      // Copy plain characters, checked as UTF-8, in one run.
      const std::size_t run_start = pos_;
      while (pos_ < text_.size()) {
        const auto byte = static_cast<unsigned char>(text_[pos_]);
        if (byte >= 0x80) {
          const std::size_t length = well_formed_length(pos_);
          if (length == 0) {
            out.append(text_, run_start, pos_ - run_start);
            return fail(peek_error("invalid unicode code point"));
          }
          pos_ += length;
          continue;
        }
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        ++pos_;
      }
      out.append(text_, run_start, pos_ - run_start);
      if (at_end()) return fail(eof_error("EOF while parsing a string"));
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (c != '\\') {
        return fail(peek_error("control character (\\u0000-\\u001F) found while parsing a string"));
      }
      ++pos_;
      if (auto escaped = parse_escape(out); !escaped) return fail(escaped.error());
    }
  }

  // The length of the well-formed UTF-8 sequence at `offset`, 0 when ill-formed.
  std::size_t well_formed_length(std::size_t offset) const {
    const text::Decoded decoded = text::decode_at(text_, offset);
    if (decoded.scalar != text::kReplacement) return decoded.length;
    const bool replacement_itself =
        decoded.length == 3 && text_.substr(offset, 3) == "\xEF\xBF\xBD";
    return replacement_itself ? 3 : 0;
  }

  // After the backslash.
  JsonResult<void> parse_escape(std::string& out) {
    if (at_end()) return fail(eof_error("EOF while parsing a string"));
    const char c = text_[pos_++];
    switch (c) {
      case '"':
        out.push_back('"');
        return {};
      case '\\':
        out.push_back('\\');
        return {};
      case '/':
        out.push_back('/');
        return {};
      case 'b':
        out.push_back('\b');
        return {};
      case 'f':
        out.push_back('\f');
        return {};
      case 'n':
        out.push_back('\n');
        return {};
      case 'r':
        out.push_back('\r');
        return {};
      case 't':
        out.push_back('\t');
        return {};
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail(error_here("invalid escape"));
    }
  }

  JsonResult<std::uint32_t> parse_hex4() {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail(eof_error("EOF while parsing a string"));
    }
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[pos_++]);
      if (digit < 0) return fail(error_here("invalid escape"));
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  // After "\u": one code unit, or a surrogate pair written as two escapes.
  JsonResult<void> parse_unicode_escape(std::string& out) {
    auto first = parse_hex4();
    if (!first) return fail(first.error());
    const std::uint32_t unit = *first;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail(error_here("lone leading surrogate in hex escape"));
    }
    if (unit < 0xD800 || unit > 0xDBFF) {
      text::append_utf8(out, static_cast<char32_t>(unit));
      return {};
    }
    if (at_end()) return fail(eof_error("EOF while parsing a string"));
    if (text_[pos_++] != '\\') return fail(error_here("unexpected end of hex escape"));
    if (at_end()) return fail(eof_error("EOF while parsing a string"));
    if (text_[pos_++] != 'u') return fail(error_here("unexpected end of hex escape"));
    auto second = parse_hex4();
    if (!second) return fail(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) {
      return fail(error_here("lone leading surrogate in hex escape"));
    }
    const char32_t scalar = 0x10000 + ((unit - 0xD800) << 10) + (*second - 0xDC00);
    text::append_utf8(out, scalar);
    return {};
  }

  JsonResult<Value> parse_number() {
    const std::size_t begin = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail(eof_error("invalid number"));
    if (text_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(peek())) return fail(peek_error("invalid number"));
    } else if (is_digit(text_[pos_])) {
      while (!at_end() && is_digit(peek())) ++pos_;
    } else {
      ++pos_;
      return fail(error_here("invalid number"));
    }
    bool integral = true;
    if (!at_end() && peek() == '.') {
      integral = false;
      ++pos_;
      if (at_end()) return fail(eof_error("EOF while parsing a value"));
      if (!is_digit(peek())) return fail(peek_error("invalid number"));
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail(eof_error("EOF while parsing a value"));
      if (!is_digit(text_[pos_++])) return fail(error_here("invalid number"));
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view number = text_.substr(begin, pos_ - begin);
    if (integral) {
      if (auto integer = integer_value(number, negative)) return *integer;
    }
    return real_value(number);
  }

  // The integer of a literal without fraction or exponent, when it fits.
  static std::optional<Value> integer_value(std::string_view number, bool negative) {
    const std::string_view digits = negative ? number.substr(1) : number;
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc()) return std::nullopt;
    if (!negative) return Value(magnitude);
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude == 0 || magnitude > kMinMagnitude) return std::nullopt;  // -0 is a real
    return Value(static_cast<std::int64_t>(0 - magnitude));
  }

  JsonResult<Value> real_value(std::string_view number) {
    double real = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), real);
    if (error == std::errc()) return Value(real);
    if (overflows(number)) return fail(error_here("number out of range"));
    return Value(number.front() == '-' ? -0.0 : 0.0);  // too small: rounds to zero
  }

  // Whether a literal that did not fit a double is too large (not too small):
  // its decimal magnitude, first significant digit to the point plus the
  // exponent, is positive.
  static bool overflows(std::string_view number) {
    // Exact for any text this long: the exponent stops growing only far past
    // the mantissa's length, which is what it is weighed against.
    constexpr long long kExponentCap = 1'000'000'000'000'000;
    long long magnitude = 0;
    bool seen_significant = false;
    bool after_point = false;
    std::size_t i = number.front() == '-' ? 1 : 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
      if (number[i] == '.') {
        after_point = true;
      } else if (!seen_significant && number[i] == '0') {
        if (after_point) --magnitude;
      } else {
        seen_significant = true;
        if (!after_point) ++magnitude;
      }
    }
    if (i < number.size()) {
      long long exponent = 0;
      std::size_t j = i + 1;
      const bool negative = number[j] == '-';
      if (number[j] == '+' || number[j] == '-') ++j;
      for (; j < number.size(); ++j) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (number[j] - '0');
      }
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  std::uint32_t column_ = 0;
  std::size_t column_byte_ = 0;  // the byte that column_ was counted up to
};

}  // namespace

JsonResult<Value> parse(std::string_view text) {
  return Parser(text).parse_document();
}

JsonResult<nlohmann::json> parse_to_nlohmann(std::string_view text) {
  auto value = parse(text);
  if (!value) return fail(value.error());
  return to_nlohmann(*value);
}

}  // namespace quarn::json
