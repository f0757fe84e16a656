#include "registry.hpp"

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"

namespace quarn::media::windows {
namespace {

Result<void, SystemError> set_string(RegistryKey& key, std::optional<std::string_view> name,
                                     std::string_view text) {
  if (auto set = key.set_value(name, string_value(text)); !set)
    return fail(SystemError(set.error()));
  return {};
}

// Deletes the launch-at-login value; a value that is not there is fine.
Result<void, SystemError> delete_run_value(RegistryKey& key) {
  auto deleted = key.delete_value(registry::kRunValueName);
  if (!deleted && deleted.error().code() != os_codes::kFileNotFound) {
    return fail(SystemError(deleted.error()));
  }
  return {};
}

}  // namespace

RegistryValue string_value(std::string_view text) {
  RegistryValue value{registry::kString, {}};
  for (char16_t unit : text::to_utf16(text)) {
    value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  value.data.push_back(0);
  value.data.push_back(0);
  return value;
}

std::optional<std::string> string_of(const RegistryValue& value) {
  if (value.type != registry::kString && value.type != registry::kExpandString) return std::nullopt;
  std::u16string units;
  for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return text::from_utf16(units);
}

std::string scheme_icon_data(std::string_view executable) {
  return fmt::format("\"{}\",0", executable);
}

std::string scheme_command_data(std::string_view executable) {
  return fmt::format("\"{}\" \"%1\"", executable);
}

std::string autostart_data(std::string_view executable) {
  return fmt::format("\"{}\" --autostart", executable);
}

bool command_launches(std::string_view command, std::string_view executable) {
  std::string_view rest = text::trim_start(command);
  std::string_view program;
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    program = rest.substr(1, close - 1);
  } else {
    program = rest.substr(0, rest.find(' '));
  }
  return !program.empty() && text::ascii_equal_ignore_case(program, executable);
}

bool preference_flag(const std::optional<RegistryValue>& value) {
  if (!value || value->type != registry::kDword || value->data.size() < 4) return true;
  const auto& d = value->data;
  const std::uint32_t number = d[0] | (d[1] << 8) | (d[2] << 16) | (std::uint32_t{d[3]} << 24);
  return number != 0;
}

RegistryDesktopIntegration::RegistryDesktopIntegration(std::shared_ptr<RegistryHive> hive)
    : hive_(std::move(hive)) {}

Result<void, SystemError> RegistryDesktopIntegration::register_url_scheme(
    std::string_view executable) {
  if (!text::is_valid_utf8(executable)) return fail(SystemError(SystemError::NotUnicodePath{}));
  struct Entry {
    std::string_view key;
    std::optional<std::string_view> name;
    std::string data;
  };
  const Entry entries[] = {
      {registry::kSchemeKey, std::nullopt, "URL:Quarn"},
      {registry::kSchemeKey, "URL Protocol", ""},
      {registry::kSchemeIconKey, std::nullopt, scheme_icon_data(executable)},
      {registry::kSchemeCommandKey, std::nullopt, scheme_command_data(executable)},
  };
  // The first failure stops the sequence; what was written before it stays.
  for (const Entry& entry : entries) {
    auto key = hive_->create_key(entry.key);
    if (!key) return fail(SystemError(key.error()));
    if (auto set = set_string(**key, entry.name, entry.data); !set) return set;
  }
  return {};
}

bool RegistryDesktopIntegration::url_scheme_registered(std::string_view executable) {
  auto key = hive_->open_key(registry::kSchemeCommandKey, false);
  if (!key) return false;
  auto value = (*key)->query_value(std::nullopt);
  if (!value) return false;
  auto command = string_of(*value);
  return command && !text::is_blank(*command) && command_launches(*command, executable);
}

Result<void, SystemError> RegistryDesktopIntegration::set_autostart(bool enabled,
                                                                    std::string_view executable,
                                                                    AutostartApproval approval) {
  if (enabled && !text::is_valid_utf8(executable)) {
    return fail(SystemError(SystemError::NotUnicodePath{}));
  }
  auto run = hive_->create_key(registry::kRunKey);
  if (!run) return fail(SystemError(run.error()));
  if (!enabled) return delete_run_value(**run);
  if (auto set = set_string(**run, registry::kRunValueName, autostart_data(executable)); !set) {
    return set;
  }
  if (approval == AutostartApproval::Keep) return {};
  auto approved = hive_->open_key(registry::kStartupApprovedKey, true);
  if (!approved) {
    if (approved.error().code() == os_codes::kFileNotFound) return {};
    return fail(SystemError(approved.error()));
  }
  return delete_run_value(**approved);
}

AutostartEntry RegistryDesktopIntegration::autostart_entry(std::string_view executable) {
  auto run = hive_->open_key(registry::kRunKey, false);
  if (!run) return AutostartEntry::absent;
  auto value = (*run)->query_value(registry::kRunValueName);
  if (!value) return AutostartEntry::absent;
  auto command = string_of(*value);
  return command && command_launches(*command, executable) ? AutostartEntry::this_program
                                                           : AutostartEntry::another_program;
}

ThemePreferences RegistryDesktopIntegration::theme_preferences() {
  auto key = hive_->open_key(registry::kPersonalizeKey, false);
  if (!key) return {};
  return {preference_flag((*key)->query_value(registry::kLightThemeValue)),
          preference_flag((*key)->query_value(registry::kTransparencyValue))};
}

}  // namespace quarn::media::windows
