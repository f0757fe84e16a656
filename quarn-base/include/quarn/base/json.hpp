#pragma once
// JSON writing rules shared by every component.
//
// - Compact text: no blank or line break between tokens.
// - Strings: the quotation mark and the backslash get a backslash; U+0008,
//   U+0009, U+000A, U+000C and U+000D are written \b \t \n \f \r; every other
//   character below U+0020 as \u00xx (lower-case hex); everything else (the
//   solidus and all non-ASCII characters included) unchanged, in UTF-8.
//   Invalid UTF-8 never reaches the output: each ill-formed sequence is
//   written as U+FFFD.
// - Reals: the shortest text that reads back as the same double, keeping a
//   fraction for whole values (380.0, -0.0, 0.1); exponent form (1e300,
//   1e-7, 1.5e16) outside 1e-5 .. 1e16; NaN and infinities as null.
// - Integers: exact, signed or unsigned 64-bit, plain decimal.
// - A value written from an in-memory object (`nlohmann::json`, whose objects
//   are std::map) lists its keys in ascending byte order; `Writer` and
//   `nlohmann::ordered_json` keep the order in which members were added, for
//   records written straight to text. A `Writer` made with KeyOrder::sorted
//   lists every object's keys in ascending byte order instead, so that a
//   record is written once in either form.

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn::json {

// A JSON value type of nlohmann's, sorted (json) or in insertion order (ordered_json).
template <typename T>
concept NlohmannValue = std::same_as<T, nlohmann::json> || std::same_as<T, nlohmann::ordered_json>;

// An integer type that is written as a JSON number (bool and characters are not).
template <typename T>
concept JsonInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                      !std::same_as<T, char8_t> && !std::same_as<T, char16_t> &&
                      !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

// Appends `text` as a JSON string, quotation marks included.
void append_string(std::string& out, std::string_view text);

// Appends `value` as a JSON number in the real form above, or null when not finite.
void append_real(std::string& out, double value);

// The real form of `value` ("380.0", "1e300"); "null" when not finite.
std::string real_text(double value);

void append_integer(std::string& out, std::int64_t value);
void append_integer(std::string& out, std::uint64_t value);

// Compact JSON text of a value; objects in their iteration order.
std::string write(const nlohmann::json& value);
std::string write(const nlohmann::ordered_json& value);

// Writes JSON text straight from a record, members in the order they are
// given. Commas are placed by the writer:
//
//   Writer out;
//   out.begin_object().field("text", result.text).field("contextSentence", context);
//   out.key("word").null();
//   out.end_object();
//   std::string text = std::move(out).take();
//
// Optional values that are absent are written as null. The caller keeps the
// structure balanced (every begin has its end, every key has one value) and
// gives each key of an object once.
class Writer {
 public:
  // How the members of an object are listed: in the order they are given,
  // or by their keys in ascending byte order (as an in-memory nlohmann::json
  // lists them; an in-memory value written inside keeps its own order).
  enum class KeyOrder { given, sorted };

  Writer() = default;
  explicit Writer(KeyOrder order) : order_(order) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& null();
  Writer& value(std::nullopt_t) { return null(); }
  Writer& value(bool flag);
  Writer& value(double real);
  Writer& value(std::string_view text);
  Writer& value(const std::string& text) { return value(std::string_view(text)); }
  Writer& value(const char* text) { return value(std::string_view(text)); }

  template <JsonInteger T>
  Writer& value(T integer) {
    before_value();
    if constexpr (std::is_signed_v<T>) {
      append_integer(out_, static_cast<std::int64_t>(integer));
    } else {
      append_integer(out_, static_cast<std::uint64_t>(integer));
    }
    return *this;
  }

  // An in-memory value, written with `write` (sorted keys for nlohmann::json).
  template <NlohmannValue J>
  Writer& value(const J& json) {
    before_value();
    out_ += write(json);
    return *this;
  }

  template <typename T>
  Writer& value(const std::optional<T>& maybe) {
    return maybe ? value(*maybe) : null();
  }

  template <typename T>
  Writer& value(const std::vector<T>& items) {
    begin_array();
    for (const auto& item : items) value(item);
    return end_array();
  }

  // `key(name).value(v)`.
  template <typename T>
  Writer& field(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();

  // An object being written with sorted keys: its members are held apart
  // until it ends, when they are appended to the text around it in order.
  struct SortedObject {
    std::string outer;                                         // the text written before the object
    std::vector<std::pair<std::string, std::string>> members;  // key, value text
  };

  KeyOrder order_ = KeyOrder::given;
  // The text written so far; inside an object with sorted keys, the value
  // of its last member so far.
  std::string out_;
  // One entry per open object or array: whether it already holds a member.
  std::vector<bool> has_members_;
  std::vector<SortedObject> sorted_objects_;  // the open ones, innermost last
  bool after_key_ = false;
};

}  // namespace quarn::json
