#pragma once
// Changing the user's settings, the one way every writer does it (the
// settings and onboarding commands, the pause actions): compute the new
// settings from the current ones, save them, replace them in memory, then
// apply what changed to the running program. The first three steps run under
// the state's commit lock, so two changes made at once are both kept, in
// memory and on disk; applying runs after it is released.

#include <cstdint>
#include <functional>
#include <string>

#include "quarn/base/error.hpp"
#include "quarn/core/settings.hpp"

namespace quarn::app {

struct AppState;

struct SettingsChange {
  core::Settings previous;
  core::Settings current;
};

// Gives the new settings made from the current ones, or the text to reject with.
using SettingsEdit = std::function<Result<core::Settings, std::string>(const core::Settings&)>;

// Runs `edit` on the current settings, saves the result and replaces the
// settings with it, then calls the flow's apply_settings with the previous
// settings. When `edit` or the save fails nothing changes and the failure's
// text (for a failed save, the store's) comes back.
Result<SettingsChange, std::string> commit_settings(AppState& state, const SettingsEdit& edit);

// The settings part of pausing and resuming: pausedUntil set to `until`
// (paused) or cleared, committed and applied. A failed save changes nothing
// and is logged as a warning. Returns whether the settings were changed.
bool commit_pause(AppState& state, bool paused, std::int64_t until);

}  // namespace quarn::app
