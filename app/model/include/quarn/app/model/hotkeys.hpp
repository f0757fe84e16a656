#pragma once
// The four global shortcuts: registering them from the settings with a
// status each for the settings pages, testing whether a chord can be used,
// the save shortcut that is held only while a panel is shown, and the
// recording mode that releases them all while the settings page captures a
// new chord. Every registration goes through the hotkey thread and blocks
// until it answers; no lock is held across such a request.
//
// Ids: 1 selection, 2 area, 3 save, 4 screen; 99 a trial registration that
// is never left registered.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/app/model/state.hpp"
#include "quarn/core/settings.hpp"

namespace quarn::app {

struct PlatformLayer;

inline constexpr std::string_view kHotkeysUnavailable = "Hotkeys are unavailable";

// Registers the chord under the id (after unregistering the id). Without a
// hotkey thread: not registered, "Hotkeys are unavailable".
HotkeyStatus register_hotkey(PlatformLayer& layer, std::uint16_t id, const std::string& chord);

// Whether the chord may be used: none when it may (one of the program's own
// registered chords, or a trial registration worked, or there is no hotkey
// thread to ask), else the text to show.
std::optional<std::string> record_hotkey(PlatformLayer& layer, const std::string& chord);

// Registers the selection, area and screen shortcuts and checks the save
// chord (registered only while a panel is shown).
HotkeyStatuses register_hotkeys(PlatformLayer& layer, const core::GestureSettings& gestures);

// Registers the save shortcut from the current save chord, or releases it.
void set_save_hotkey_registered(PlatformLayer& layer, bool on);

// True releases all four shortcuts; false registers them again from the
// current settings and keeps their statuses.
void set_hotkey_recording(AppState& state, bool recording);

// The statuses of the last registration, or a fresh registration (not
// kept) when none was recorded.
HotkeyStatuses hotkey_statuses(AppState& state);

}  // namespace quarn::app
