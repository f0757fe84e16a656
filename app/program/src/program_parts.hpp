#pragma once
// The one place the program's parts are put together: the panel half and
// the trigger half of the flow over the state, the program's Flow holding
// both, the tray refreshed through start-up's tray, and the input
// dispatcher reading the platform's events into the trigger half.

#include "quarn/app/program/app.hpp"

namespace quarn::app {

struct AppState;

// The state must already be held by a shared_ptr.
BuiltFlow make_program_flow(App& app, AppState& state);

}  // namespace quarn::app
