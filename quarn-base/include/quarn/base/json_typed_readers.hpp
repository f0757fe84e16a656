#pragma once
// Typed reads of JSON values, and the record reader built on them.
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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/json_value.hpp"

namespace quarn::json {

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
