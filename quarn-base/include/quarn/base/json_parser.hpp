#pragma once
// The strict JSON parser.
//
// `parse` accepts exactly one JSON value with only space, tab, line feed and
// carriage return around it, nests at most 128 arrays and objects deep, and
// keeps every object member in document order, repeated keys included, so
// that a record reader can refuse a key given twice and skip unknown ones
// that repeat. Every value remembers where it stands in the text.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quarn/base/json_value.hpp"

namespace quarn::json {

// The deepest nesting of arrays and objects that `parse` accepts.
inline constexpr std::size_t kMaxDepth = 128;

// JSON's white space: blank, tab, line feed and carriage return.
constexpr bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Reads `text` as one JSON value (see the top of this file).
JsonResult<Value> parse(std::string_view text);

// `parse` followed by `to_nlohmann`.
JsonResult<nlohmann::json> parse_to_nlohmann(std::string_view text);

}  // namespace quarn::json
