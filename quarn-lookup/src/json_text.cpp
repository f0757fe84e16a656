#include "json_text.hpp"

#include "quarn/base/json_reader.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::lookup {
namespace {

// Deepest nesting of arrays and objects, counted outside strings.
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
      if (++depth > json::kMaxDepth) return false;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// nlohmann reads the same grammar as the strict reader (one value, JSON white
// space around it, the last of repeated keys kept) without building the
// reader's positioned values first, which matters at one parse per event;
// only the depth limit needs the scan above.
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

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  if (text.empty()) return text;
  bool ascii_edges = static_cast<unsigned char>(text.front()) < 0x80 &&
                     static_cast<unsigned char>(text.back()) < 0x80;
  return ascii_edges ? text : text::trim(text);
}

}  // namespace quarn::lookup
