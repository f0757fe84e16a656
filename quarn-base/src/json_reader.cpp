/*
 * Parses JSON text into a tree of Value objects that remember where they stood, and turns such
 * trees into plain C++ data with errors that name a line and column. parse runs one Parser over
 * the text; its methods share a cursor that moves forward, call one another as containers nest,
 * and hand the first failure back up as a JsonResult. The read functions and RecordReader then
 * check a Value's kind and range and take error places from the positions stored in it. Trees also
 * convert to and from nlohmann::json, and members built from it have no key position, so errors
 * can lack a place.
 */
#include "quarn/base/json_reader.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "quarn/base/ascii.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::json {
namespace {

using ascii::hex_value;
using ascii::is_digit;

// UTF-8 continuation bytes have the form 10xxxxxx. position_at skips them, so a character of
// several bytes takes one column.
bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// A recursive-descent reader over the text. It keeps the current line and a
// cached column so that every value's place costs only the bytes since the
// last one.
class Parser {
 public:
  // The text is viewed, not copied, so it must outlive the parser. Strings in the result are
  // copies built by parse_string.
  explicit Parser(std::string_view text) : text_(text) {}

  // Exactly one value may stand in the text, with white space around it. `1 2` fails at column 3,
  // and an empty text fails in parse_value as an early end.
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
    // The count only moves forward: a byte before column_byte_ gives the column already reached,
    // so a value's start must be asked for before its end. In `"é"`, four bytes long, the two
    // bytes of é add one column, and the end is column 3.
    for (; column_byte_ < byte; ++column_byte_) {
      if (!is_continuation(bytes[column_byte_])) ++column_;
    }
    return {line_, column_};
  }
  Position here() { return position_at(pos_); }

  // An error at the character under the cursor, counted as read; at the end
  // of the text, the place after the last character.
  JsonError peek_error(std::string message) {
    // One more byte is enough to count in a character of any length, since its continuation bytes
    // add no column. On `[x` the x is reported at column 2.
    const std::size_t counted = pos_ < text_.size() ? pos_ + 1 : pos_;
    return JsonError(std::move(message), position_at(counted));
  }
  // For callers that have already stepped past the offending character; peek_error would count one
  // character too many there.
  JsonError error_here(std::string message) { return JsonError(std::move(message), here()); }
  JsonError eof_error(std::string message) {
    return JsonError(std::move(message), position_at(text_.size()));
  }

  bool at_end() const { return pos_ >= text_.size(); }
  // The cursor must not be at the end; callers test at_end first.
  char peek() const { return text_[pos_]; }

  void skip_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) {
      // Lines are counted only here. That suffices because parse_string refuses raw control bytes,
      // so a newline in accepted text lies between tokens. Moving column_byte_ past the newline
      // keeps the old line's bytes out of the new column.
      if (text_[pos_] == '\n') {
        ++line_;
        column_ = 0;
        column_byte_ = pos_ + 1;
      }
      ++pos_;
    }
  }

  // The depth is the number of containers open around this value, 0 for the document itself.
  // Leading white space is skipped here, so callers need not do it.
  JsonResult<Value> parse_value(std::size_t depth) {
    skip_space();
    if (at_end()) return fail(eof_error("EOF while parsing a value"));
    // Counting in the first character makes columns start at 1 and the end inclusive: in `[1, 22]`
    // the 22 spans columns 5 to 6. It must be taken now, because reading the value moves the line
    // and column on.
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
        // parse_string starts after the opening quotation mark, here and for object keys alike.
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
    // Nested values got their own spans in the recursive calls, so this sets just the outer one.
    // For a container it runs from the opening bracket to the closing one.
    if (value) value->set_span(start, here());
    return value;
  }

  JsonResult<Value> parse_literal(std::string_view word, Value result) {
    ++pos_;  // the first letter, already checked
    for (char expected : word.substr(1)) {
      if (at_end()) return fail(eof_error("EOF while parsing a value"));
      // The cursor moves before the comparison, so the error counts the wrong letter: `nulx` fails
      // at column 4. What follows a complete word is left to the caller, so `nullx` fails there on
      // the x.
      if (text_[pos_++] != expected) return fail(error_here("expected ident"));
    }
    return result;
  }

  JsonResult<void> check_depth(std::size_t depth) {
    // The outermost container has depth 1, so kMaxDepth nested containers pass and the next one
    // fails at its opening bracket, which is not yet consumed. The limit bounds the recursion and
    // with it the use of the stack.
    if (depth > kMaxDepth) return fail(peek_error("recursion limit exceeded"));
    return {};
  }

  JsonResult<Value> parse_array(std::size_t depth) {
    if (auto ok = check_depth(depth); !ok) return fail(ok.error());
    ++pos_;
    Value::Array elements;
    skip_space();
    if (at_end()) return fail(eof_error("EOF while parsing a list"));
    // The empty list is settled before the loop, which begins by demanding an element.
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
      // Without this test `[1,]` would reach parse_value and be reported as "expected value". If
      // the text ends after the comma, parse_value reports that.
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
      // Both ways into this line have ruled out the end of the text, which peek relies on.
      if (peek() != '"') return fail(peek_error("key must be a string"));
      ++pos_;
      auto key = parse_string();
      if (!key) return fail(key.error());
      // Taken before white space is skipped, because a newline before the colon would move the
      // line on and lose the key's place.
      const Position key_end = here();
      skip_space();
      if (at_end()) return fail(eof_error("EOF while parsing an object"));
      if (peek() != ':') return fail(peek_error("expected `:`"));
      ++pos_;
      auto value = parse_value(depth);
      if (!value) return value;
      // Members keep the order of the text, and repeated keys are all kept. What a repeat means is
      // up to the user of the tree: find takes the first, to_nlohmann the last, and RecordReader
      // refuses it for a known field.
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
      // parse_array can leave this test to parse_value, but this loop starts with peek and needs a
      // character to be there.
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
        // Stepping by the whole sequence keeps its continuation bytes from being tested as
        // characters of their own.
        if (byte >= 0x80) {
          const std::size_t length = well_formed_length(pos_);
          if (length == 0) {
            out.append(text_, run_start, pos_ - run_start);
            return fail(peek_error("invalid unicode code point"));
          }
          pos_ += length;
          continue;
        }
        // A run ends at the closing quotation mark, a backslash or a control byte, and the code
        // after the loop tells these apart.
        if (byte == '"' || byte == '\\' || byte < 0x20) break;
        ++pos_;
      }
      // The run may be empty, as between two escapes in a row or in an empty string.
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
    // kReplacement is ambiguous: it can stand for bad bytes or for a U+FFFD really written in the
    // text. The three bytes EF BF BD identify the second case, which is accepted.
    if (decoded.scalar != text::kReplacement) return decoded.length;
    const bool replacement_itself =
        decoded.length == 3 && text_.substr(offset, 3) == "\xEF\xBF\xBD";
    return replacement_itself ? 3 : 0;
  }

  // After the backslash.
  JsonResult<void> parse_escape(std::string& out) {
    if (at_end()) return fail(eof_error("EOF while parsing a string"));
    // The letter is consumed before it is judged, so error_here counts it, and
    // parse_unicode_escape starts at the first hex digit.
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
    // The cursor is at most at the end, so the subtraction cannot wrap. Fewer than four characters
    // left is reported as an early end, even if one of them is no hex digit.
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return fail(eof_error("EOF while parsing a string"));
    }
    std::uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[pos_++]);
      if (digit < 0) return fail(error_here("invalid escape"));
      // For `00e9` the unit becomes 0, 0, 14 and then 14 * 16 + 9 = 233.
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  // After "\u": one code unit, or a surrogate pair written as two escapes.
  JsonResult<void> parse_unicode_escape(std::string& out) {
    auto first = parse_hex4();
    if (!first) return fail(first.error());
    const std::uint32_t unit = *first;
    // A unit from this range is the second half of a pair and cannot come first.
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return fail(error_here("lone leading surrogate in hex escape"));
    }
    // Outside both surrogate ranges the unit is the character itself, so one escape is enough.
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
    // The JSON grammar is checked by hand before any conversion, because std::from_chars accepts
    // other forms too, such as leading zeros. The helpers below can then rely on a well-formed
    // literal.
    const std::size_t begin = pos_;
    const bool negative = peek() == '-';
    if (negative) ++pos_;
    if (at_end()) return fail(eof_error("invalid number"));
    // A leading zero must be the whole integer part: `0` and `0.5` go on, while `01` fails at
    // column 2.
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
      // The sign is optional but a digit must follow it. overflows depends on this when it looks
      // past the `e`.
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end()) return fail(eof_error("EOF while parsing a value"));
      if (!is_digit(text_[pos_++])) return fail(error_here("invalid number"));
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    const std::string_view number = text_.substr(begin, pos_ - begin);
    if (integral) {
      // An integer too large for 64 bits is not an error but is read as a double:
      // `18446744073709551616` becomes a real with some loss of precision.
      if (auto integer = integer_value(number, negative)) return *integer;
    }
    return real_value(number);
  }

  // The integer of a literal without fraction or exponent, when it fits.
  static std::optional<Value> integer_value(std::string_view number, bool negative) {
    // The sign is taken off so that the full unsigned range can be read first and the signed limit
    // tested afterwards.
    const std::string_view digits = negative ? number.substr(1) : number;
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc()) return std::nullopt;
    if (!negative) return Value(magnitude);
    // The negative side of int64 reaches one further than the positive side, to exactly -2^63.
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude == 0 || magnitude > kMinMagnitude) return std::nullopt;  // -0 is a real
    // Negating in unsigned arithmetic avoids signed overflow: for 2^63 the difference is 2^63
    // again, and the cast gives the lowest int64.
    return Value(static_cast<std::int64_t>(0 - magnitude));
  }

  JsonResult<Value> real_value(std::string_view number) {
    double real = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), real);
    if (error == std::errc()) return Value(real);
    // std::from_chars gives the same out-of-range error for results too large and too small, so
    // the digits themselves have to decide which it was.
    if (overflows(number)) return fail(error_here("number out of range"));
    return Value(number.front() == '-' ? -0.0 : 0.0);  // too small: rounds to zero
  }

  // Whether a literal that did not fit a double is too large (not too small):
  // its decimal magnitude, first significant digit to the point plus the
  // exponent, is positive.
  static bool overflows(std::string_view number) {
    // For `1e400` this gives 1 + 400 = 401, too large. For `0.001e-400` the two zeros after the
    // point give -2, and the exponent makes it -402, too small.
    long magnitude = 0;
    bool seen_significant = false;
    bool after_point = false;
    std::size_t i = number.front() == '-' ? 1 : 0;
    for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
      if (number[i] == '.') {
        after_point = true;
      } else if (!seen_significant && number[i] == '0') {
        if (after_point) --magnitude;
      } else {
        // From the first significant digit on, zeros count as well, so `100` has magnitude 3.
        // Digits after the point add nothing.
        seen_significant = true;
        if (!after_point) ++magnitude;
      }
    }
    if (i < number.size()) {
      long exponent = 0;
      std::size_t j = i + 1;
      const bool negative = number[j] == '-';
      if (number[j] == '+' || number[j] == '-') ++j;
      for (; j < number.size(); ++j) {
        // The cap keeps a very long exponent from overflowing the long, and still lies far outside
        // the range of a double.
        exponent = std::min(exponent * 10 + (number[j] - '0'), 100000L);
      }
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude > 0;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t line_ = 1;
  // The number of characters counted so far on the current line, so 0 means before the first one.
  std::uint32_t column_ = 0;
  std::size_t column_byte_ = 0;  // the byte that column_ was counted up to
};

// The ending of an unknown-variant message. Three or more words give: expected one of `a`, `b`,
// `c`.
std::string quoted_words(std::span<const std::string> words) {
  if (words.empty()) return "there are no variants";
  if (words.size() == 1) return fmt::format("expected `{}`", words[0]);
  if (words.size() == 2) return fmt::format("expected `{}` or `{}`", words[0], words[1]);
  std::string out = "expected one of ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", words[i]);
  }
  return out;
}

}  // namespace

// An error without a position shows the bare message.
std::string JsonError::display() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

// Keeps one form for each number: whatever fits an int64 is stored as one, and the unsigned form
// is left for larger values. as_i64 relies on this, since it looks at the signed form alone.
void Value::set_unsigned(std::uint64_t integer) {
  if (integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    data_ = static_cast<std::int64_t>(integer);
  } else {
    data_ = integer;
  }
}

Kind Value::kind() const {
  // The cases follow the order of the alternatives in data_, so a change to that order must be
  // matched here. Two of them, signed and unsigned, are both integers.
  switch (data_.index()) {
    case 0:
      return Kind::Null;
    case 1:
      return Kind::Boolean;
    case 2:
    case 3:
      return Kind::Integer;
    case 4:
      return Kind::Real;
    case 5:
      return Kind::String;
    case 6:
      return Kind::Array;
    default:
      return Kind::Object;
  }
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) return *integer;
  return std::nullopt;
}

// A negative integer gives nothing rather than wrapping round to a large value.
std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) {
    if (*integer >= 0) return static_cast<std::uint64_t>(*integer);
    return std::nullopt;
  }
  if (const auto* integer = std::get_if<std::uint64_t>(&data_)) return *integer;
  return std::nullopt;
}

// Accepts integers as well as reals. Those beyond 2^53 may be rounded, as a double cannot hold
// them all exactly.
std::optional<double> Value::as_number() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*integer);
  if (const auto* integer = std::get_if<std::uint64_t>(&data_)) {
    return static_cast<double>(*integer);
  }
  if (const auto* real = std::get_if<double>(&data_)) return *real;
  return std::nullopt;
}

// A linear search that returns the first match, or null when the key is absent or this is not an
// object. The pointer leads into this value and lasts no longer than its members stay in place.
const Value* Value::find(std::string_view key) const {
  const auto* members = std::get_if<Object>(&data_);
  if (members == nullptr) return nullptr;
  for (const Member& member : *members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::optional<Position> Value::fault_position() const {
  // A container is blamed at its opening bracket and a scalar at its last character: in `[1, 22]`
  // a fault in the 22 is at column 6, one in the list at column 1.
  return is_array() || is_object() ? start_ : end_;
}

JsonResult<Value> parse(std::string_view text) {
  return Parser(text).parse_document();
}

Value from_nlohmann(const nlohmann::json& json) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::boolean:
      return Value(json.get<bool>());
    case Type::number_integer:
      return Value(json.get<std::int64_t>());
    case Type::number_unsigned:
      return Value(json.get<std::uint64_t>());
    case Type::number_float:
      return Value(json.get<double>());
    case Type::string:
      return Value(json.get<std::string>());
    case Type::array:
    case Type::binary: {
      Value::Array elements;
      if (json.is_binary()) {
        // Binary data has no JSON form, so it becomes a list of integers from 0 to 255.
        for (std::uint8_t byte : json.get_binary()) elements.emplace_back(std::int64_t{byte});
      } else {
        for (const auto& element : json) elements.push_back(from_nlohmann(element));
      }
      return Value(std::move(elements));
    }
    case Type::object: {
      Value::Object members;
      for (auto it = json.begin(); it != json.end(); ++it) {
        // There is no source text, hence no key position. Members come in the iteration order of
        // the nlohmann object, which sorts its keys by default.
        members.push_back({it.key(), from_nlohmann(it.value()), std::nullopt});
      }
      return Value(std::move(members));
    }
    case Type::null:
    case Type::discarded:
      break;
  }
  return Value();
}

nlohmann::json to_nlohmann(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::Boolean:
      return value.as_bool();
    case Kind::Integer:
      if (auto integer = value.as_i64()) return *integer;
      // An integer that is not in the signed form must be in the unsigned one, so this optional
      // holds a value.
      return *value.as_u64();
    case Kind::Real:
      return value.as_real();
    case Kind::String:
      return value.as_string();
    case Kind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (const Value& element : value.as_array()) array.push_back(to_nlohmann(element));
      return array;
    }
    case Kind::Object: {
      nlohmann::json object = nlohmann::json::object();
      // Assigning by key makes a later duplicate replace an earlier one: `{"a":1,"a":2}` becomes
      // `{"a":2}`.
      for (const Member& member : value.as_object()) object[member.key] = to_nlohmann(member.value);
      return object;
    }
  }
  return nullptr;
}

// Positions do not survive the conversion, so only syntax errors carry a place.
JsonResult<nlohmann::json> parse_to_nlohmann(std::string_view text) {
  auto value = parse(text);
  if (!value) return fail(value.error());
  return to_nlohmann(*value);
}

// Words a value for error messages. Scalars show their content, while containers are only named,
// which keeps messages short however large the data is.
std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      if (auto integer = value.as_i64()) return fmt::format("integer `{}`", *integer);
      return fmt::format("integer `{}`", *value.as_u64());
    case Kind::Real:
      return fmt::format("floating point `{}`", real_text(value.as_real()));
    case Kind::String: {
      std::string out = "string ";
      append_string(out, value.as_string());
      return out;
    }
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "null";
}

JsonError invalid_type(const Value& found, std::string_view expected) {
  return JsonError(fmt::format("invalid type: {}, expected {}", describe(found), expected),
                   found.fault_position());
}

// For a value of the right kind whose content is not acceptable; a wrong kind goes to
// invalid_type.
JsonError invalid_value(const Value& found, std::string_view expected) {
  return invalid_value(describe(found), expected, found.fault_position());
}

JsonError invalid_value(std::string_view found, std::string_view expected,
                        std::optional<Position> position) {
  return JsonError(fmt::format("invalid value: {}, expected {}", found, expected), position);
}

JsonError invalid_length(std::size_t length, std::string_view expected,
                         std::optional<Position> position) {
  return JsonError(fmt::format("invalid length {}, expected {}", length, expected), position);
}

JsonError missing_field(std::string_view key, std::optional<Position> position) {
  return JsonError(fmt::format("missing field `{}`", key), position);
}

JsonError duplicate_field(std::string_view key, std::optional<Position> position) {
  return JsonError(fmt::format("duplicate field `{}`", key), position);
}

JsonError unknown_variant(std::string_view word, std::span<const std::string> words,
                          std::optional<Position> position) {
  return JsonError(fmt::format("unknown variant `{}`, {}", word, quoted_words(words)), position);
}

JsonResult<std::string> read_string(const Value& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.as_string();
}

JsonResult<bool> read_bool(const Value& value) {
  if (!value.is_bool()) return fail(invalid_type(value, "a boolean"));
  return value.as_bool();
}

JsonResult<std::int64_t> read_i64(const Value& value) {
  if (!value.is_integer()) return fail(invalid_type(value, "i64"));
  if (auto integer = value.as_i64()) return *integer;
  // The kind was right but the number exceeds the int64 range, so this is an invalid value, not an
  // invalid type. A real such as `1.0` has already failed above.
  return fail(invalid_value(value, "i64"));
}

JsonResult<std::uint64_t> read_u64(const Value& value) {
  if (!value.is_integer()) return fail(invalid_type(value, "u64"));
  if (auto integer = value.as_u64()) return *integer;
  return fail(invalid_value(value, "u64"));
}

JsonResult<std::uint32_t> read_u32(const Value& value) {
  if (!value.is_integer()) return fail(invalid_type(value, "u32"));
  const auto integer = value.as_u64();
  // Catches both directions: -1 has no unsigned form, and 4294967296 is one above the limit.
  if (!integer || *integer > std::numeric_limits<std::uint32_t>::max()) {
    return fail(invalid_value(value, "u32"));
  }
  return static_cast<std::uint32_t>(*integer);
}

JsonResult<double> read_f64(const Value& value) {
  // `1` is as good as `1.0` here, whereas the integer readers refuse `1.0`.
  if (auto number = value.as_number()) return *number;
  return fail(invalid_type(value, "f64"));
}

JsonResult<std::size_t> read_variant(const Value& value, std::span<const std::string> words) {
  // Maps a word to its index in `words`, the first one if a word is repeated. The position is
  // passed in because a word may be a string value or an object key.
  const auto index_of = [&](const std::string& word,
                            std::optional<Position> position) -> JsonResult<std::size_t> {
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (words[i] == word) return i;
    }
    return fail(unknown_variant(word, words, position));
  };
  if (value.is_string()) return index_of(value.as_string(), value.end());
  if (!value.is_object()) return fail(invalid_type(value, "string or map"));
  const Value::Object& members = value.as_object();
  // The map form `{"a": null}` means the same as `"a"`. An empty map, or one with two members,
  // does not name a single variant.
  if (members.size() != 1)
    return fail(invalid_value("map", "map with a single key", value.start()));
  const Member& only = members.front();
  // The key is looked up before its value is checked, so an unknown word is reported in preference
  // to a value that is not null.
  auto index = index_of(only.key, only.key_end);
  if (!index) return index;
  if (!only.value.is_null()) return fail(invalid_type(only.value, "unit"));
  return index;
}

namespace {

template <typename T, typename Read>
JsonResult<void> assign(const Value& value, T& out, Read read) {
  // The target is written only on success, so a failed read leaves its old content in place.
  auto result = read(value);
  if (!result) return fail(result.error());
  out = std::move(*result);
  return {};
}

}  // namespace

JsonResult<void> read_into(const Value& value, std::string& out) {
  return assign(value, out, read_string);
}
JsonResult<void> read_into(const Value& value, bool& out) {
  return assign(value, out, read_bool);
}
JsonResult<void> read_into(const Value& value, std::int64_t& out) {
  return assign(value, out, read_i64);
}
JsonResult<void> read_into(const Value& value, std::uint64_t& out) {
  return assign(value, out, read_u64);
}
JsonResult<void> read_into(const Value& value, std::uint32_t& out) {
  return assign(value, out, read_u32);
}
JsonResult<void> read_into(const Value& value, double& out) {
  return assign(value, out, read_f64);
}

JsonResult<void> RecordReader::read(const Value& value) const {
  // A list is matched to the fields by position and an object by key. Any other kind goes to
  // read_object, which reports it as an invalid type.
  if (value.is_array()) return read_array(value);
  return read_object(value);
}

JsonResult<void> RecordReader::read_object(const Value& value) const {
  if (!value.is_object()) return fail(invalid_type(value, struct_name()));
  // Marks the fields already seen, to find both duplicates and missing ones. A member whose key
  // matches no field is ignored.
  std::vector<bool> met(fields_.size(), false);
  for (const Member& member : value.as_object()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key != member.key) continue;
      // Tested before the reader runs, so a repeated key cannot overwrite what the first one
      // stored.
      if (met[i]) return fail(duplicate_field(member.key, member.key_end));
      met[i] = true;
      if (auto read = fields_[i].reader(member.value); !read) return read;
      break;
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    // Missing fields are looked for after all members are read, in the order of the fields, and
    // reported at the object's end. A field that is absent but not required has its reader left
    // uncalled, so its target stays as it was.
    if (!met[i] && fields_[i].presence == Presence::Required) {
      return fail(missing_field(fields_[i].key, value.end()));
    }
  }
  return {};
}

JsonResult<void> RecordReader::read_array(const Value& value) const {
  // The caller must have made sure that this is an array.
  const Value::Array& elements = value.as_array();
  std::size_t next = 0;  // the next element to read
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (next == elements.size()) {
      // Once the elements run out, only defaulted fields may be left over. This is stricter than
      // the object form, where any field that is not required may be absent.
      if (fields_[i].presence == Presence::Defaulted) continue;
      return fail(invalid_length(
          i, fmt::format("{} with {} elements", struct_name(), fields_.size()), value.end()));
    }
    if (auto read = fields_[i].reader(elements[next++]); !read) return read;
  }
  if (next < elements.size()) {
    const Value& extra = elements[next];
    // A parsed element has a start, so the error can point at the first surplus one. Without a
    // position the total length is reported instead.
    if (extra.start()) return fail(JsonError("trailing characters", extra.start()));
    return fail(invalid_length(elements.size(), "fewer elements in array", std::nullopt));
  }
  return {};
}

}  // namespace quarn::json
