#pragma once
// The program's flow as start-up builds it: the panel half (ProgramFlow)
// wired to the trigger half, the tray refreshed through start-up's tray, and
// the input dispatcher reading the platform's events.

#include <memory>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/input_events.hpp"

namespace quarn::app {

class App;
struct AppState;

// The state must already be held by a shared_ptr.
std::shared_ptr<Flow> make_program_flow(App& app, AppState& state);

// Starts the input dispatcher of the state's program flow as a task.
void start_program_input_dispatcher(const std::shared_ptr<AppState>& state, InputReceiver events);

}  // namespace quarn::app
