#include "json_text.hpp"

#include "quarn/base/json_reader.hpp"

namespace quarn::lookup {

std::optional<nlohmann::json> parse_json_value(std::string_view text) {
  json::JsonResult<nlohmann::json> value = json::parse_to_nlohmann(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<nlohmann::json> parse_json_object(std::string_view text) {
  std::optional<nlohmann::json> value = parse_json_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace quarn::lookup
