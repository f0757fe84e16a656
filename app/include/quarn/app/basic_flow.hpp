#pragma once
// The flow the program runs with until the program's trigger, capture and
// panel flow is built; start-up's stand-in behind the Flow interface. It
// brings the settings, the shortcuts and the pause to the running program
// (through settings_apply, hotkeys and settings_commit), and runs the panel
// with a real lookup through the lookup engine: placed beside its anchor,
// streamed, recorded in the history, pinned, moved, retried, copied, spoken,
// its key terms saved to the notebook. What it cannot do yet does nothing
// the user could take for a result: the drawer's explanation and follow-up
// questions, the sentence's translation, the area and screen-translation
// lookups and the selection lookup; the last three say so in a toast.
//
// Its input dispatcher keeps the last foreground window and hides the panel
// on Escape; taps, holds and the shortcuts start no lookup.

#include <memory>
#include <string_view>

#include "quarn/app/flow.hpp"
#include "quarn/app/input_events.hpp"

namespace quarn::app {

class App;
struct AppState;

inline constexpr std::string_view kAreaUnavailable = "Quarn can't read an area yet";
inline constexpr std::string_view kScreenUnavailable = "Quarn can't translate on screen yet";
inline constexpr std::string_view kSelectionUnavailable = "Quarn can't look up a selection yet";

std::shared_ptr<Flow> make_basic_flow(App& app, AppState& state);

// Starts the basic input dispatcher as a task on the state's runtime.
void start_basic_input_dispatcher(const std::shared_ptr<AppState>& state, InputReceiver events);

}  // namespace quarn::app
