#pragma once
// The desktop integration of freedesktop.org desktops: a desktop entry that
// handles quarn:// links, registered as the default through xdg-mime; launch
// at login as an entry in the autostart folder; the colour preference from
// the desktop portal, else from GTK's settings. Web pages open with xdg-open.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/media/desktop.hpp"
#include "quarn/media/system.hpp"

namespace quarn::media::linux_ {

struct XdgPaths {
  std::filesystem::path config_home;  // ~/.config
  std::filesystem::path data_home;    // ~/.local/share
  // XDG_CONFIG_HOME and XDG_DATA_HOME, else their defaults under HOME.
  static XdgPaths from_environment();
};

inline constexpr std::string_view kDesktopFileName = "quarn.desktop";
inline constexpr std::string_view kSchemeMimeType = "x-scheme-handler/quarn";

// One argument of a desktop entry's Exec line, quoted when it must be; the
// result is still to be written as a desktop-entry string value.
std::string desktop_exec_argument(std::string_view argument);
// A desktop-entry string value with its backslashes and line ends escaped.
std::string desktop_string(std::string_view text);
// The program (first argument, unquoted) of an Exec value as read from the
// entry; none when it is malformed.
std::optional<std::string> desktop_exec_program(std::string_view exec);

// Whether the light theme is wanted: the portal's colour scheme (1 dark,
// 2 light, 0 no preference) first, then GTK_THEME ("Name:dark"), then GTK's
// settings.ini (a dark preference or a "-dark" theme); light otherwise.
bool light_theme_from(std::optional<std::uint32_t> portal_scheme,
                      std::optional<std::string_view> gtk_theme_variable,
                      std::optional<std::string_view> gtk_settings);

std::shared_ptr<DesktopIntegration> xdg_desktop(XdgPaths paths = XdgPaths::from_environment());

// Launches checked addresses as `program <address>` (an argument vector,
// never a shell), in a session of its own that is not waited for.
std::shared_ptr<UrlLauncher> xdg_open_launcher(std::string program = "xdg-open");

}  // namespace quarn::media::linux_
