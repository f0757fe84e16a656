#pragma once
// The desktop integration of a Windows backend, over the per-user registry
// hive, with the value formats Windows keeps there: the quarn:// scheme under
// Software\Classes, launch at login in the Run key (and the user's "off" in
// StartupApproved), and the colour preferences under Themes\Personalize. The
// hive itself is an interface, so that these formats are built and tested on
// every system.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/media/desktop.hpp"

namespace quarn::media::windows {

namespace registry {
inline constexpr std::uint32_t kString = 1;        // REG_SZ
inline constexpr std::uint32_t kExpandString = 2;  // REG_EXPAND_SZ
inline constexpr std::uint32_t kDword = 4;         // REG_DWORD

inline constexpr std::string_view kSchemeKey = "Software\\Classes\\quarn";
inline constexpr std::string_view kSchemeIconKey = "Software\\Classes\\quarn\\DefaultIcon";
inline constexpr std::string_view kSchemeCommandKey =
    "Software\\Classes\\quarn\\shell\\open\\command";
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kStartupApprovedKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr std::string_view kPersonalizeKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
inline constexpr std::string_view kRunValueName = "Quarn";
inline constexpr std::string_view kLightThemeValue = "AppsUseLightTheme";
inline constexpr std::string_view kTransparencyValue = "EnableTransparency";
}  // namespace registry

struct RegistryValue {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
  bool operator==(const RegistryValue&) const = default;
};

// An open key; destroying it closes it. A value name of none is the key's
// default value.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual Result<void, OsError> set_value(std::optional<std::string_view> name,
                                          const RegistryValue& value) = 0;
  // Deleting a value that is not there fails with `os_codes::kFileNotFound`.
  virtual Result<void, OsError> delete_value(std::string_view name) = 0;
  // The value, or none when it is missing or cannot be read.
  virtual std::optional<RegistryValue> query_value(std::optional<std::string_view> name) = 0;
};

// The current user's hive; paths are below it, "\"-separated.
class RegistryHive {
 public:
  virtual ~RegistryHive() = default;
  // Opens the key, creating it (and its parents) when missing, for reading
  // and writing.
  virtual Result<std::unique_ptr<RegistryKey>, OsError> create_key(std::string_view path) = 0;
  // Opens an existing key; a missing one fails with `os_codes::kFileNotFound`.
  virtual Result<std::unique_ptr<RegistryKey>, OsError> open_key(std::string_view path,
                                                                 bool writable) = 0;
};

// A REG_SZ value: UTF-16LE text and one terminating zero unit.
RegistryValue string_value(std::string_view text);
// The text of a REG_SZ or REG_EXPAND_SZ value (not expanded) up to its first
// zero unit; none for other types.
std::optional<std::string> string_of(const RegistryValue& value);

// "\"<path>\",0"
std::string scheme_icon_data(std::string_view executable);
// "\"<path>\" \"%1\""
std::string scheme_command_data(std::string_view executable);
// "\"<path>\" --autostart"
std::string autostart_data(std::string_view executable);

// Whether a shell command line starts the program at `executable`: its first
// item, unquoted, equals the path ignoring ASCII letter case.
bool command_launches(std::string_view command, std::string_view executable);

// A DWORD preference: false only for a 4-byte (or longer) DWORD of 0.
bool preference_flag(const std::optional<RegistryValue>& value);

class RegistryDesktopIntegration final : public DesktopIntegration {
 public:
  explicit RegistryDesktopIntegration(std::shared_ptr<RegistryHive> hive);

  Result<void, SystemError> register_url_scheme(std::string_view executable) override;
  bool url_scheme_registered(std::string_view executable) override;
  Result<void, SystemError> set_autostart(bool enabled, std::string_view executable,
                                          AutostartApproval approval) override;
  AutostartEntry autostart_entry(std::string_view executable) override;
  // "AppsUseLightTheme" and "EnableTransparency" as preference flags.
  ThemePreferences theme_preferences() override;

 private:
  std::shared_ptr<RegistryHive> hive_;
};

}  // namespace quarn::media::windows
