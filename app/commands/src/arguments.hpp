#pragma once
// Reading a command's named arguments by key and kind, nothing coerced. A
// missing key (or arguments that are not an object) and a key of another
// kind end the command with
//   invalid args `{key}` for command `{command}`: {reason}
// where the reason is "command {command} missing required key {key}" or the
// JSON reader's message. Optional arguments take absence and null alike as
// none.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"
#include "quarn/base/json_reader.hpp"

namespace quarn::app {

// A value as messages name it: a text longer than 64 bytes is cut (with an
// ellipsis), so a page that sends a megabyte gets a short answer.
json::Value value_for_message(const nlohmann::json& value);

template <typename T>
using ArgumentResult = Result<T, std::string>;

class Arguments {
 public:
  Arguments(std::string_view command, const nlohmann::json& args)
      : command_(command), args_(args) {}

  ArgumentResult<bool> flag(std::string_view key) const;
  ArgumentResult<std::optional<bool>> optional_flag(std::string_view key) const;
  ArgumentResult<std::string> text(std::string_view key) const;
  ArgumentResult<std::optional<std::string>> optional_text(std::string_view key) const;
  // Any JSON number, as a 64-bit float.
  ArgumentResult<double> number(std::string_view key) const;
  ArgumentResult<std::vector<std::string>> texts(std::string_view key) const;
  // Any JSON value, null included; the body checks it.
  ArgumentResult<const nlohmann::json*> any(std::string_view key) const;
  // One of `words` (case-sensitive); gives its index.
  ArgumentResult<std::size_t> word(std::string_view key,
                                   std::span<const std::string_view> words) const;

 private:
  const nlohmann::json* find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string wrong_kind(std::string_view key, const nlohmann::json& value,
                         std::string_view expected) const;
  std::string invalid(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const nlohmann::json& args_;
};

}  // namespace quarn::app
