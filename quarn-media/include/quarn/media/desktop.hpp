#pragma once
// The program's place in the user's desktop: the `quarn` URL scheme that
// hands the sign-in callback back, launch at login, and the colour and
// transparency preferences. `DesktopIntegration` is what the program calls;
// each backend implements it the way its desktop keeps these things.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"

namespace quarn::media {

// The error of the desktop integration and the shell services.
class SystemError : public VariantError<SystemError> {
 public:
  struct NotUnicodePath {
    bool operator==(const NotUnicodePath&) const = default;
  };
  struct NotWebOrSettingsUrl {
    bool operator==(const NotWebOrSettingsUrl&) const = default;
  };
  struct Shell {
    std::int64_t code = 0;
    bool operator==(const Shell&) const = default;
  };
  struct Os {
    OsError error;
    bool operator==(const Os&) const = default;
  };
  using Variant = std::variant<NotUnicodePath, NotWebOrSettingsUrl, Shell, Os>;

  // Out of line, with the copies and moves, so that no caller inlines a
  // variant move (GCC 12 warns falsely about the storage of other variants).
  SystemError(Variant variant);  // NOLINT: implicit by design
  SystemError(OsError error);    // NOLINT: implicit by design
  SystemError(const SystemError& other);
  SystemError(SystemError&& other) noexcept;
  SystemError& operator=(const SystemError& other);
  SystemError& operator=(SystemError&& other) noexcept;
  ~SystemError();

  const Variant& value() const { return value_; }
  std::string display() const;
  bool operator==(const SystemError& other) const;

 private:
  Variant value_;
};

// Whether launching at login may undo the user's own "off" in the system's
// list of startup applications: only when the user has just turned the
// setting on. Re-applying the setting at start keeps the user's choice.
enum class AutostartApproval { Keep, Restore };

// What the launch-at-login entry starts, seen from one program: a program
// that is gone (an uninstalled or removed copy) is told apart where the
// backend can see it.
enum class AutostartEntry { absent, this_program, another_program, missing_program };

// The desktop's colour preferences. Each counts as on when the desktop has
// no such setting or it cannot be read.
struct ThemePreferences {
  bool light_theme = true;   // applications use the light theme
  bool transparency = true;  // transparency effects are on
  bool operator==(const ThemePreferences&) const = default;
};

class DesktopIntegration {
 public:
  virtual ~DesktopIntegration() = default;
  // Registers the program at `executable` as the handler of quarn:// links.
  virtual Result<void, SystemError> register_url_scheme(std::string_view executable) = 0;
  // Whether quarn:// links reach the program at `executable` (a registration
  // of another or a moved copy does not count).
  virtual bool url_scheme_registered(std::string_view executable) = 0;
  // Adds or removes the launch-at-login entry, which starts the program with
  // "--autostart".
  virtual Result<void, SystemError> set_autostart(bool enabled, std::string_view executable,
                                                  AutostartApproval approval) = 0;
  // Whether there is a launch-at-login entry and whether it starts the
  // program at `executable` (an entry of another or a moved copy does not),
  // another program, or one that no longer exists.
  virtual AutostartEntry autostart_entry(std::string_view executable) = 0;
  // Read afresh at every call; never fails.
  virtual ThemePreferences theme_preferences() = 0;
};

}  // namespace quarn::media
