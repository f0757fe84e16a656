#pragma once
// Bringing the running program in line with its settings, and the pause.
//
// `apply_settings` compares the settings now in force with those before the
// change (none at start-up) and re-applies what depends on what changed:
//
//   what changed                          re-applied
//   anything, or nothing                  the hook's gestures and enabled state, the save
//                                         chord, the tray
//   a gesture or chord, or at start-up    the shortcuts and their statuses (and the save
//                                         shortcut while a panel is shown)
//   historyRetention, or at start-up      the history's retention (the answer cache is
//                                         emptied when rows went)
//   launchAtLogin (not at start-up)       the launch-at-login entry
//   appearance (not at start-up)          "panel:theme" to the six windows that follow it
//   pausedUntil                           the hook's enabled state and the tray
//
// Paused is `pausedUntil` compared with the clock at each question. A timed
// pause ends by itself: a task applies the settings again 50 ms after its
// end, also for a pause loaded from the store at start-up.
//
// Threads: any thread or task; no lock is held across a step.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "quarn/app/model/state.hpp"
#include "quarn/core/settings.hpp"

namespace quarn::app {

struct PlatformLayer;

// Paused until the user resumes.
inline constexpr std::int64_t kPausedUntilResumed = std::numeric_limits<std::int64_t>::max();
// How long after a pause's end the settings are applied again.
inline constexpr std::int64_t kPauseEndSlackMs = 50;

// Whether `pausedUntil` is set and later than now (the runtime's clock).
bool is_paused(const AppState& state);

void apply_settings(const std::shared_ptr<AppState>& state,
                    const std::optional<core::Settings>& previous);

// Stores the pause's end (none resumes), applies it, hides the panel for a
// pause and arranges for the pause to end on time. A failed save leaves the
// settings as they were; it is logged and shown as a toast.
void set_paused_until(const std::shared_ptr<AppState>& state, std::optional<std::int64_t> until);

// Applies the settings again 50 ms after the pause's end at `until` (ms
// since 1970), unless a later pause is in force by then. Nothing cancels it.
void schedule_pause_end(const std::shared_ptr<AppState>& state, std::int64_t until);

// Writes or removes the launch-at-login entry; a failure is logged.
void apply_launch_at_login(PlatformLayer& layer, bool enabled);

}  // namespace quarn::app
