#pragma once
// The tray icon "quarn" and its menu. The menu is rebuilt whole whenever
// what it shows may have changed (settings, pause, history): `refresh_tray`.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

class App;
struct AppState;

inline constexpr std::string_view kTrayId = "quarn";
inline constexpr std::int64_t kPauseWithoutEnd = 9223372036854775807;
inline constexpr std::int64_t kPauseHourMs = 3'600'000;

// The menu as it stands for the state: the switch, the hour's pause (only
// while on), the three lookups (greyed while paused), the recent lookups,
// the notebook, the settings and Quit.
std::vector<shell::MenuItem> build_tray_menu(AppState& state);

// "Quarn — paused", "Quarn — point at a word and tap Ctrl", or "Quarn".
std::string tray_tooltip(AppState& state);

// The first line of `text`, cut to at most `limit` characters with "…";
// control characters become blanks, so a label cannot break the menu.
std::string tray_item_label(std::string_view text, std::size_t limit);

// The two 32x32 PNG pictures of the icon.
const std::string& tray_icon_png(bool paused);

// Creates the icon with its menu; a failure ends the start-up.
Result<void, shell::ShellError> create_tray(AppState& state);

// Rebuilds the menu and sets the picture and the tooltip; errors leave the
// old ones. Safe from any thread (the work is done on the UI thread).
void refresh_tray(AppState& state);

// A click on a menu item (UI thread).
void handle_tray_menu_event(App& app, const std::string& id);
// A mouse event on the icon (UI thread): a released left click opens the
// notebook.
void on_tray_icon_event(App& app, const shell::TrayEvent& event);

}  // namespace quarn::app
