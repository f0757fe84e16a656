#pragma once
// The flow the program runs with until the full trigger, capture and panel
// flow is built: the settings and the pause, the panel with a real lookup
// through the lookup engine (placed beside its anchor, streamed, recorded in
// the history), hiding it, retrying it, the copied mark and toasts. What it
// cannot do yet does nothing the user could take for a result: input events
// are read and dropped, the area, screen-translation and selection lookups
// show a toast saying they are not available, and the shortcuts report that
// they are not registered.

#include <memory>

#include "quarn/app/flow.hpp"

namespace quarn::app {

class App;
struct AppState;

// The text of the shortcuts' status while no hotkey service runs.
inline constexpr std::string_view kNoHotkeyService =
    "Quarn doesn't register global shortcuts yet";

std::shared_ptr<Flow> make_basic_flow(App& app, AppState& state);

}  // namespace quarn::app
