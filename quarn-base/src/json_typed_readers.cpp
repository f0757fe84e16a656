#include "quarn/base/json_typed_readers.hpp"

#include <limits>

#include <fmt/format.h>

#include "quarn/base/json.hpp"

namespace quarn::json {
namespace {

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
  if (!integer || *integer > std::numeric_limits<std::uint32_t>::max()) {
    return fail(invalid_value(value, "u32"));
  }
  return static_cast<std::uint32_t>(*integer);
}

JsonResult<double> read_f64(const Value& value) {
  if (auto number = value.as_number()) return *number;
  return fail(invalid_type(value, "f64"));
}

JsonResult<std::size_t> read_variant(const Value& value, std::span<const std::string> words) {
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
  if (members.size() != 1)
    return fail(invalid_value("map", "map with a single key", value.start()));
  const Member& only = members.front();
  auto index = index_of(only.key, only.key_end);
  if (!index) return index;
  if (!only.value.is_null()) return fail(invalid_type(only.value, "unit"));
  return index;
}

namespace {

template <typename T, typename Read>
JsonResult<void> assign(const Value& value, T& out, Read read) {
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
  if (value.is_array()) return read_array(value);
  return read_object(value);
}

JsonResult<void> RecordReader::read_object(const Value& value) const {
  if (!value.is_object()) return fail(invalid_type(value, struct_name()));
  std::vector<bool> met(fields_.size(), false);
  for (const Member& member : value.as_object()) {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key != member.key) continue;
      if (met[i]) return fail(duplicate_field(member.key, member.key_end));
      met[i] = true;
      if (auto read = fields_[i].reader(member.value); !read) return read;
      break;
    }
  }
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!met[i] && fields_[i].presence == Presence::Required) {
      return fail(missing_field(fields_[i].key, value.end()));
    }
  }
  return {};
}

JsonResult<void> RecordReader::read_array(const Value& value) const {
  const Value::Array& elements = value.as_array();
  std::size_t next = 0;  // the next element to read
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (next == elements.size()) {
      if (fields_[i].presence == Presence::Defaulted) continue;
      return fail(invalid_length(
          i, fmt::format("{} with {} elements", struct_name(), fields_.size()), value.end()));
    }
    if (auto read = fields_[i].reader(elements[next++]); !read) return read;
  }
  if (next < elements.size()) {
    const Value& extra = elements[next];
    if (extra.start()) return fail(JsonError("trailing characters", extra.start()));
    return fail(invalid_length(elements.size(), "fewer elements in array", std::nullopt));
  }
  return {};
}

}  // namespace quarn::json
