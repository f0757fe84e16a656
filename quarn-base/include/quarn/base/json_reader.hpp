#pragma once
// The strict JSON reader and the typed access that record readers build on.
//
// `parse` accepts exactly one JSON value with only space, tab, line feed and
// carriage return around it, nests at most 128 arrays and objects deep, and
// keeps every object member in document order, repeated keys included, so
// that a record reader can refuse a key given twice and skip unknown ones
// that repeat. Every value remembers where it stands in the text.
//
// Failures are `JsonError`s whose display text is the reader's message
// followed, when the place is known, by " at line L column C": lines count
// from 1, the column is the number of characters read on that line (0 when
// none was). Values made from an in-memory `nlohmann::json` have no place,
// so their errors carry no position.
//
// A record reader declares its fields and reads a value in one go:
//
// clang-format off
//   WireMemo memo;
//   auto read = json::RecordReader("WireMemo")
//                   .required("id", memo.id)        // std::string
//                   .optional("lemma", memo.lemma)  // std::optional<std::string>
//                   .optional("tags", memo.tags)    // std::optional<std::vector<std::string>>
//                   .required("kind", json::variant(memo.kind, {"word", "phrase"}))
//                   .read(value);
// clang-format on
//
// Messages follow one style: "invalid type: string \"x\", expected a boolean",
// "invalid value: integer `-1`, expected u32", "missing field `id`",
// "duplicate field `id`", "unknown variant `x`, expected `a` or `b`",
// "invalid length 1, expected struct QuarnPlan with 2 elements", and the
// syntax messages ("EOF while parsing a value", "expected value",
// "trailing characters", "trailing comma", "expected `,` or `]`", ...).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"
#include "quarn/base/json.hpp"

namespace quarn::json {

// The deepest nesting of arrays and objects that `parse` accepts.
inline constexpr std::size_t kMaxDepth = 128;

// JSON's white space: blank, tab, line feed and carriage return.
constexpr bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A place in the text: line from 1, column = characters read on that line.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
  bool operator==(const Position&) const = default;
};

class JsonError {
 public:
  explicit JsonError(std::string message, std::optional<Position> position = std::nullopt)
      : message_(std::move(message)), position_(position) {}

  // The message without the position.
  const std::string& message() const { return message_; }
  const std::optional<Position>& position() const { return position_; }
  // The message, then " at line L column C" when the position is known.
  std::string display() const;

  bool operator==(const JsonError&) const = default;

 private:
  std::string message_;
  std::optional<Position> position_;
};

template <typename T>
using JsonResult = Result<T, JsonError>;

enum class Kind { Null, Boolean, Integer, Real, String, Array, Object };

struct Member;

// One parsed JSON value. Integers without fraction or exponent that fit a
// signed or an unsigned 64-bit integer stay integers; every other number
// (with a fraction or an exponent, -0, or beyond 64 bits) is a real.
class Value {
 public:
  using Array = std::vector<Value>;
  using Object = std::vector<Member>;

  Value() = default;
  explicit Value(std::nullptr_t) {}
  explicit Value(bool flag) : data_(flag) {}
  template <JsonInteger T>
  explicit Value(T integer) {
    if constexpr (std::is_signed_v<T>) {
      data_ = static_cast<std::int64_t>(integer);
    } else {
      set_unsigned(integer);
    }
  }
  explicit Value(double real) : data_(real) {}
  explicit Value(std::string text) : data_(std::move(text)) {}
  explicit Value(Array elements) : data_(std::move(elements)) {}
  explicit Value(Object members) : data_(std::move(members)) {}

  Kind kind() const;
  bool is_null() const { return std::holds_alternative<std::monostate>(data_); }
  bool is_bool() const { return std::holds_alternative<bool>(data_); }
  bool is_integer() const { return kind() == Kind::Integer; }
  bool is_real() const { return std::holds_alternative<double>(data_); }
  bool is_string() const { return std::holds_alternative<std::string>(data_); }
  bool is_array() const { return std::holds_alternative<Array>(data_); }
  bool is_object() const { return std::holds_alternative<Object>(data_); }

  // Each accessor is valid only for its kind: ask `kind()` or `is_...()` first
  // (a wrong kind throws std::bad_variant_access).
  bool as_bool() const { return std::get<bool>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  double as_real() const { return std::get<double>(data_); }
  // The integer when it fits the type; none for another kind or range.
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;
  // Any number as a double (integers converted).
  std::optional<double> as_number() const;

  // The first member with this key (compared byte for byte), if an object.
  const Value* find(std::string_view key) const;

  // Where the value starts (its first character counted as read) and where
  // it ends (after its last character); none for in-memory values.
  const std::optional<Position>& start() const { return start_; }
  const std::optional<Position>& end() const { return end_; }
  void set_span(Position start, Position end) {
    start_ = start;
    end_ = end;
  }
  // The place reported for a fault of this value: the end of a scalar, the
  // opening bracket of an array or an object.
  std::optional<Position> fault_position() const;

 private:
  void set_unsigned(std::uint64_t integer);

  std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string, Array,
               Object>
      data_;
  std::optional<Position> start_;
  std::optional<Position> end_;
};

struct Member {
  std::string key;
  Value value;
  // After the key's closing quotation mark; none for in-memory values.
  std::optional<Position> key_end;
};

// Reads `text` as one JSON value (see the top of this file).
JsonResult<Value> parse(std::string_view text);

// Converts from and to nlohmann's in-memory values. Converted values carry no
// positions. When an object holds a key more than once, `to_nlohmann` keeps
// the last value.
Value from_nlohmann(const nlohmann::json& json);
nlohmann::json to_nlohmann(const Value& value);

// `parse` followed by `to_nlohmann`.
JsonResult<nlohmann::json> parse_to_nlohmann(std::string_view text);

// How a value is named in messages: null, boolean `true`, integer `5`,
// floating point `1.5`, string "x", sequence, map.
std::string describe(const Value& value);

// The message builders; each error is placed at the value at fault.
JsonError invalid_type(const Value& found, std::string_view expected);
JsonError invalid_value(const Value& found, std::string_view expected);
JsonError invalid_value(std::string_view found, std::string_view expected,
                        std::optional<Position> position);
JsonError invalid_length(std::size_t length, std::string_view expected,
                         std::optional<Position> position);
JsonError missing_field(std::string_view key, std::optional<Position> position);
JsonError duplicate_field(std::string_view key, std::optional<Position> position);
JsonError unknown_variant(std::string_view word, std::span<const std::string> words,
                          std::optional<Position> position);

// Typed reads of one value. The expected things are named "a string",
// "a boolean", "i64", "u64", "u32", "f64" and "a sequence".
JsonResult<std::string> read_string(const Value& value);
JsonResult<bool> read_bool(const Value& value);
JsonResult<std::int64_t> read_i64(const Value& value);
JsonResult<std::uint64_t> read_u64(const Value& value);
JsonResult<std::uint32_t> read_u32(const Value& value);
JsonResult<double> read_f64(const Value& value);
// The index of the word in `words`: given as the word itself, or as an
// object whose one key is the word and whose value is null.
JsonResult<std::size_t> read_variant(const Value& value, std::span<const std::string> words);

// `read_into` reads a value into a variable by the variable's type; record
// readers add overloads for their own types (found by argument-dependent
// lookup) or hand a callable to RecordReader.
JsonResult<void> read_into(const Value& value, std::string& out);
JsonResult<void> read_into(const Value& value, bool& out);
JsonResult<void> read_into(const Value& value, std::int64_t& out);
JsonResult<void> read_into(const Value& value, std::uint64_t& out);
JsonResult<void> read_into(const Value& value, std::uint32_t& out);
JsonResult<void> read_into(const Value& value, double& out);

// null gives none; anything else is read as T.
template <typename T>
JsonResult<void> read_into(const Value& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  T item{};
  if (auto read = read_into(value, item); !read) return read;
  out = std::move(item);
  return {};
}

// An array whose elements are read as T, in order.
template <typename T>
JsonResult<void> read_into(const Value& value, std::vector<T>& out) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> items;
  items.reserve(value.as_array().size());
  for (const Value& element : value.as_array()) {
    T item{};
    if (auto read = read_into(element, item); !read) return read;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

// How a record field reads a value.
using FieldReader = std::function<JsonResult<void>(const Value&)>;

// A field reader for an enumeration: stores the index of the word as E (the
// words in the enumeration's declared order).
template <typename E>
FieldReader variant(E& out, std::span<const std::string_view> words) {
  std::vector<std::string> names(words.begin(), words.end());
  return [&out, names = std::move(names)](const Value& value) -> JsonResult<void> {
    auto index = read_variant(value, names);
    if (!index) return fail(index.error());
    out = static_cast<E>(*index);
    return {};
  };
}

template <typename E>
FieldReader variant(E& out, std::initializer_list<std::string_view> words) {
  return variant(out, std::span<const std::string_view>(words.begin(), words.size()));
}

// Reads a record from its object form or its array form (values in field
// order). The record's name appears in messages as "struct {name}".
//
// Object form: members are visited in the value's order (document order for
// parsed text, ascending byte order for values from `from_nlohmann`); a key that is not a
// field is skipped with its value (and may repeat); a field's key given a
// second time fails with "duplicate field" before its value is read; when the
// object has been read, the first required field not met (in field order)
// fails with "missing field".
// Array form: values fill the fields in order; an array that ends before a
// field that is not `defaulted` fails with "invalid length {index}, expected
// struct {name} with {count} elements"; extra values fail with "trailing
// characters" (parsed text) or "invalid length {length}, expected fewer
// elements in array" (in-memory values, which have no place in a text).
// Any other value fails with "invalid type: ..., expected struct {name}".
//
// Fields not met keep the value the caller put in the variable.
class RecordReader {
 public:
  explicit RecordReader(std::string name) : name_(std::move(name)) {}

  // Must be present (object) and filled (array).
  template <typename T>
  RecordReader& required(std::string key, T& out) {
    return add(std::move(key), Presence::Required, out);
  }
  // May be missing from the object; must be filled in the array form.
  template <typename T>
  RecordReader& optional(std::string key, T& out) {
    return add(std::move(key), Presence::Optional, out);
  }
  // May be missing from the object and from the end of the array form.
  template <typename T>
  RecordReader& defaulted(std::string key, T& out) {
    return add(std::move(key), Presence::Defaulted, out);
  }
  // The same with a reader of one's own (for example `variant(...)`).
  RecordReader& required(std::string key, FieldReader reader) {
    return add_reader(std::move(key), Presence::Required, std::move(reader));
  }
  RecordReader& optional(std::string key, FieldReader reader) {
    return add_reader(std::move(key), Presence::Optional, std::move(reader));
  }
  RecordReader& defaulted(std::string key, FieldReader reader) {
    return add_reader(std::move(key), Presence::Defaulted, std::move(reader));
  }

  JsonResult<void> read(const Value& value) const;
  // Only the object form; anything else is an invalid type.
  JsonResult<void> read_object(const Value& value) const;

 private:
  enum class Presence { Required, Optional, Defaulted };
  struct Field {
    std::string key;
    Presence presence;
    FieldReader reader;
  };

  template <typename T>
  RecordReader& add(std::string key, Presence presence, T& out) {
    if constexpr (std::is_invocable_r_v<JsonResult<void>, T&, const Value&>) {
      return add_reader(std::move(key), presence, FieldReader(out));
    } else {
      return add_reader(std::move(key), presence,
                        [&out](const Value& value) { return read_into(value, out); });
    }
  }
  RecordReader& add_reader(std::string key, Presence presence, FieldReader reader) {
    fields_.push_back({std::move(key), presence, std::move(reader)});
    return *this;
  }

  JsonResult<void> read_array(const Value& value) const;
  std::string struct_name() const { return "struct " + name_; }

  std::string name_;
  std::vector<Field> fields_;
};

}  // namespace quarn::json
