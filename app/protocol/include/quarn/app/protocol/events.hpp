#pragma once
// The events the program sends to the pages: their names, their payloads as
// JSON text, and the theme rule. Each event goes to one window label; an
// event for a window that does not exist is dropped. Payload objects list
// their keys in ascending byte order, except "panel:theme", written
// {"dark":…,"reduceTransparency":…}.
//
// Who sends what: the panel flow "panel:show", "panel:update", "panel:hide",
// "toast:show", "overlay:show" and the screen events; the commands
// "notebook:changed", "settings:changed" (also broadcast_settings_changed,
// settings_view.hpp) and the replays of ui_ready; the account driver
// "account:changed" (emit_account_changed).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/app/model/account.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/app/protocol/screen_read.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/core/present.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/ocr/blocks.hpp"

namespace quarn::shell {
class Shell;
}

namespace quarn::app {

struct SettingsView;
struct AppState;

inline constexpr std::string_view kPanelShow = "panel:show";
inline constexpr std::string_view kPanelUpdate = "panel:update";
inline constexpr std::string_view kPanelHide = "panel:hide";
inline constexpr std::string_view kPanelTheme = "panel:theme";
inline constexpr std::string_view kToastShow = "toast:show";
inline constexpr std::string_view kOverlayShow = "overlay:show";
inline constexpr std::string_view kScreenShow = "screen:show";
inline constexpr std::string_view kScreenBlock = "screen:block";
inline constexpr std::string_view kScreenDone = "screen:done";
inline constexpr std::string_view kScreenFailed = "screen:failed";
inline constexpr std::string_view kNotebookChanged = "notebook:changed";
inline constexpr std::string_view kSettingsChanged = "settings:changed";
inline constexpr std::string_view kAccountChanged = "account:changed";

// The payload of "panel:hide" and "notebook:changed".
inline constexpr std::string_view kEmptyPayload = "{}";

// ------------------------------------------------------------------ theme

struct ThemePayload {
  bool dark = false;
  bool reduce_transparency = false;
  bool operator==(const ThemePayload&) const = default;
};

// dark: "dark" always, "light" never, "system" exactly when Windows apps use
// the dark theme; reduceTransparency exactly when transparency effects are off.
ThemePayload resolve_theme(core::Appearance appearance, ThemePreferences preferences);
// The theme from the current settings and the flow's preferences.
ThemePayload current_theme(AppState& state);

// {"dark":…,"reduceTransparency":…}, keys in this order.
std::string theme_payload_json(ThemePayload theme);
// Sends "panel:theme" to one window.
void emit_panel_theme(shell::Shell& shell, const std::string& label, ThemePayload theme);

// The windows that follow a change of the appearance setting, in order.
inline constexpr std::string_view kThemedWindows[] = {"panel",    "toast",    "overlay",
                                                      "notebook", "settings", "onboarding"};

// ------------------------------------------------------- screen translation

// The screen-translation window's content (ScreenRead, ScreenBlock,
// ScreenLine) is screen_read.hpp's.

// ---------------------------------------------------------------- payloads

// {"model": view}, for "panel:show" and "panel:update".
std::string panel_model_payload(const core::PanelView& view);
// {"text": ...}
std::string toast_show_payload(std::string_view text);
// {"dark": ..., "hint": ...}
std::string overlay_show_payload(bool dark, std::string_view hint);
// {"dark": ..., "read": ...}
std::string screen_show_payload(const ScreenRead& read, bool dark);
// {"index": ..., "text": ...}
std::string screen_block_payload(std::size_t index, std::string_view text);
// {"leftOver": ..., "translated": ...}
std::string screen_done_payload(std::size_t translated, std::size_t left_over);
// {"error": ...}
std::string screen_failed_payload(const core::ErrorPayload& error);
// {"view": settings view}
std::string settings_changed_payload(const SettingsView& view);
// {"account": status}
std::string account_changed_payload(const AccountStatus& account);

// {x, y, width, height} as a value; a real that is not finite is null.
nlohmann::json screen_rect_to_json(const core::ScreenRect& rect);
// Field writers for payloads built as values.
void put_string_field(nlohmann::json& object, std::string_view key, std::string_view value);
void put_bool_field(nlohmann::json& object, std::string_view key, bool value);
// A real that is not finite is written as null.
void put_f64_field(nlohmann::json& object, std::string_view key, double value);

// Sends "account:changed" {account} to "settings" and then "onboarding".
void emit_account_changed(shell::Shell& shell, const AccountStatus& account);

}  // namespace quarn::app
