#include "quarn/base/json_value.hpp"

#include <limits>
#include <utility>

#include <fmt/format.h>

namespace quarn::json {

std::string JsonError::display() const {
  if (!position_) return message_;
  return fmt::format("{} at line {} column {}", message_, position_->line, position_->column);
}

void Value::set_unsigned(std::uint64_t integer) {
  if (integer <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    data_ = static_cast<std::int64_t>(integer);
  } else {
    data_ = integer;
  }
}

Kind Value::kind() const {
  switch (data_.index()) {
    case 0:
      return Kind::Null;
    case 1:
      return Kind::Boolean;
    case 2:
    case 3:
      return Kind::Integer;
    case 4:
      return Kind::Real;
    case 5:
      return Kind::String;
    case 6:
      return Kind::Array;
    default:
      return Kind::Object;
  }
}

std::optional<std::int64_t> Value::as_i64() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) return *integer;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_u64() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) {
    if (*integer >= 0) return static_cast<std::uint64_t>(*integer);
    return std::nullopt;
  }
  if (const auto* integer = std::get_if<std::uint64_t>(&data_)) return *integer;
  return std::nullopt;
}

std::optional<double> Value::as_number() const {
  if (const auto* integer = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*integer);
  if (const auto* integer = std::get_if<std::uint64_t>(&data_)) {
    return static_cast<double>(*integer);
  }
  if (const auto* real = std::get_if<double>(&data_)) return *real;
  return std::nullopt;
}

const Value* Value::find(std::string_view key) const {
  const auto* members = std::get_if<Object>(&data_);
  if (members == nullptr) return nullptr;
  for (const Member& member : *members) {
    if (member.key == key) return &member.value;
  }
  return nullptr;
}

std::optional<Position> Value::fault_position() const {
  return is_array() || is_object() ? start_ : end_;
}

bool nests_deeper_than(const nlohmann::json& json, std::size_t max_depth) {
  // Each entry: a container and its depth.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&json, 0}};
  while (!pending.empty()) {
    const auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_array() && !value->is_object()) continue;
    if (depth + 1 > max_depth) return true;
    for (const nlohmann::json& element : *value) pending.emplace_back(&element, depth + 1);
  }
  return false;
}

Value from_nlohmann(const nlohmann::json& json) {
  using Type = nlohmann::json::value_t;
  switch (json.type()) {
    case Type::boolean:
      return Value(json.get<bool>());
    case Type::number_integer:
      return Value(json.get<std::int64_t>());
    case Type::number_unsigned:
      return Value(json.get<std::uint64_t>());
    case Type::number_float:
      return Value(json.get<double>());
    case Type::string:
      return Value(json.get<std::string>());
    case Type::array:
    case Type::binary: {
      Value::Array elements;
      if (json.is_binary()) {
        for (std::uint8_t byte : json.get_binary()) elements.emplace_back(std::int64_t{byte});
      } else {
        for (const auto& element : json) elements.push_back(from_nlohmann(element));
      }
      return Value(std::move(elements));
    }
    case Type::object: {
      Value::Object members;
      for (auto it = json.begin(); it != json.end(); ++it) {
        members.push_back({it.key(), from_nlohmann(it.value()), std::nullopt});
      }
      return Value(std::move(members));
    }
    case Type::null:
    case Type::discarded:
      break;
  }
  return Value();
}

nlohmann::json to_nlohmann(const Value& value) {
  switch (value.kind()) {
    case Kind::Null:
      return nullptr;
    case Kind::Boolean:
      return value.as_bool();
    case Kind::Integer:
      if (auto integer = value.as_i64()) return *integer;
      return *value.as_u64();
    case Kind::Real:
      return value.as_real();
    case Kind::String:
      return value.as_string();
    case Kind::Array: {
      nlohmann::json array = nlohmann::json::array();
      for (const Value& element : value.as_array()) array.push_back(to_nlohmann(element));
      return array;
    }
    case Kind::Object: {
      nlohmann::json object = nlohmann::json::object();
      for (const Member& member : value.as_object()) object[member.key] = to_nlohmann(member.value);
      return object;
    }
  }
  return nullptr;
}

}  // namespace quarn::json
