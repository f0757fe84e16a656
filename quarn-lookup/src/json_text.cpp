#include "json_text.hpp"

namespace quarn::lookup {
namespace {

constexpr std::size_t kMaxDepth = 128;

// Deepest nesting of arrays and objects, counted outside strings. A cheap
// scan keeps the parser free of per-event callbacks.
bool nesting_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<nlohmann::json> parse_json_value(std::string_view text) {
  if (!nesting_within_limit(text)) return std::nullopt;
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<nlohmann::json> parse_json_object(std::string_view text) {
  std::optional<nlohmann::json> value = parse_json_value(text);
  if (!value || !value->is_object()) return std::nullopt;
  return value;
}

}  // namespace quarn::lookup
