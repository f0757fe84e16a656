#pragma once
// The input dispatcher: the one consumer of the input events. It takes them
// one at a time and turns each into at most a few calls: hiding or escaping
// the panel, opening or cancelling the area overlay, closing the screen
// translation, saving the shown term, or spawning a trigger task. A reaction
// runs to its end before the next event is taken and never waits for a task
// it spawned; the only waits are inside those tasks.
//
// It owns no state but the last foreign foreground window (AppState); each
// read of another part's state is a short hold of that part's lock, never
// two at once, released before any call.

#include <memory>

#include "quarn/app/model/input_events.hpp"
#include "quarn/base/task.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

class ProgramTriggers;
struct AppState;

// Hover-opened panels hide once the pointer is this many logical pixels
// from the looked-up word, unless it is on the panel or this close to it.
inline constexpr double kHoverHideDistance = 160.0;
inline constexpr double kHoverMargin = 24.0;

// Notes a focus change of the panel's window (the shell's window events),
// which decides who answers an Escape.
void note_window_focus(AppState& state, const std::string& label, const shell::WindowEvent& event);

// Reacts to one event.
void dispatch_input_event(ProgramTriggers& triggers, const InputEvent& event);

// Reacts to every event until each sender is gone and the queue is empty.
Task<void> run_input_dispatcher(std::shared_ptr<ProgramTriggers> triggers, InputReceiver receiver);

}  // namespace quarn::app
