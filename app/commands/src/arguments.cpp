#include "arguments.hpp"

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn::app {

namespace {

constexpr std::size_t kQuotedTextLimit = 64;

}  // namespace

json::Value value_for_message(const nlohmann::json& value) {
  if (value.is_string()) {
    const std::string& given = value.get_ref<const std::string&>();
    if (given.size() > kQuotedTextLimit) {
      std::string cut = given.substr(0, text::floor_char_boundary(given, kQuotedTextLimit));
      return json::Value(cut + "\xe2\x80\xa6");
    }
    return json::Value(given);
  }
  if (value.is_array()) return json::Value(json::Value::Array{});
  if (value.is_object()) return json::Value(json::Value::Object{});
  return json::from_nlohmann(value);
}

const nlohmann::json* Arguments::find(std::string_view key) const {
  if (!args_.is_object()) return nullptr;
  auto found = args_.find(key);
  return found == args_.end() ? nullptr : &*found;
}

std::string Arguments::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

std::string Arguments::missing(std::string_view key) const {
  return invalid(key, fmt::format("command {} missing required key {}", command_, key));
}

std::string Arguments::wrong_kind(std::string_view key, const nlohmann::json& value,
                                  std::string_view expected) const {
  return invalid(key, json::invalid_type(value_for_message(value), expected).display());
}

ArgumentResult<bool> Arguments::flag(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return fail(missing(key));
  if (!value->is_boolean()) return fail(wrong_kind(key, *value, "a boolean"));
  return value->get<bool>();
}

ArgumentResult<std::optional<bool>> Arguments::optional_flag(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return fail(wrong_kind(key, *value, "a boolean"));
  return std::optional<bool>(value->get<bool>());
}

ArgumentResult<std::string> Arguments::text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return fail(missing(key));
  if (!value->is_string()) return fail(wrong_kind(key, *value, "a string"));
  return value->get<std::string>();
}

ArgumentResult<std::optional<std::string>> Arguments::optional_text(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return fail(wrong_kind(key, *value, "a string"));
  return std::optional<std::string>(value->get<std::string>());
}

ArgumentResult<double> Arguments::number(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return fail(missing(key));
  if (!value->is_number()) return fail(wrong_kind(key, *value, "f64"));
  return value->get<double>();
}

ArgumentResult<std::vector<std::string>> Arguments::texts(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return fail(missing(key));
  if (!value->is_array()) return fail(wrong_kind(key, *value, "a sequence"));
  std::vector<std::string> items;
  items.reserve(value->size());
  for (const nlohmann::json& element : *value) {
    if (!element.is_string()) return fail(wrong_kind(key, element, "a string"));
    items.push_back(element.get<std::string>());
  }
  return items;
}

ArgumentResult<const nlohmann::json*> Arguments::any(std::string_view key) const {
  const nlohmann::json* value = find(key);
  if (!value) return fail(missing(key));
  return value;
}

ArgumentResult<std::size_t> Arguments::word(std::string_view key,
                                            std::span<const std::string_view> words) const {
  const nlohmann::json* value = find(key);
  if (!value) return fail(missing(key));
  if (!value->is_string()) return fail(wrong_kind(key, *value, "a string"));
  const std::string& given = value->get_ref<const std::string&>();
  for (std::size_t index = 0; index < words.size(); ++index) {
    if (words[index] == given) return index;
  }
  std::vector<std::string> names(words.begin(), words.end());
  const std::string shown = value_for_message(*value).as_string();
  return fail(invalid(key, json::unknown_variant(shown, names, std::nullopt).display()));
}

}  // namespace quarn::app
