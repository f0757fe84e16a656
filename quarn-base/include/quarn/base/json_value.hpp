#pragma once
// JSON values as the strict reader gives them: each remembers where it
// stands in the text, and errors name that place.
//
// Failures are `JsonError`s whose display text is the reader's message
// followed, when the place is known, by " at line L column C": lines count
// from 1, the column is the number of characters read on that line (0 when
// none was). Values made from an in-memory `nlohmann::json` have no place,
// so their errors carry no position.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"
#include "quarn/base/json.hpp"

namespace quarn::json {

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

// Converts from and to nlohmann's in-memory values. Converted values carry no
// positions. When an object holds a key more than once, `to_nlohmann` keeps
// the last value.
Value from_nlohmann(const nlohmann::json& json);

// Whether arrays and objects nest deeper than `max_depth` in the value (a
// scalar has depth 0). Walks without recursion, so that JSON from outside can
// be refused before a recursive copy or conversion would overflow the stack.
bool nests_deeper_than(const nlohmann::json& json, std::size_t max_depth);
nlohmann::json to_nlohmann(const Value& value);

}  // namespace quarn::json
