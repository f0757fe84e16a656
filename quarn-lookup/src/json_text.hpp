#pragma once
// Reading one JSON value from a text the way the lookup wire formats need it,
// and trimming with a fast path for ASCII edges (the hot path of every line).

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quarn::lookup {

// One JSON value followed by nothing but JSON white space, nested at most 128
// levels deep; none otherwise.
std::optional<nlohmann::json> parse_json_value(std::string_view text);

// The same, and only when the value is an object.
std::optional<nlohmann::json> parse_json_object(std::string_view text);

// Unicode White_Space removed at both ends, as text::trim does.
std::string_view trim_white_space(std::string_view text);

}  // namespace quarn::lookup
