#pragma once
// The body of the hook thread, for the handle and the tests.

#include <memory>

#include "quarn/base/channel.hpp"
#include "quarn/input/hook.hpp"

namespace quarn::input {

using StartReport = Result<std::shared_ptr<Waker>, OsError>;

// Opens the backend's session, reports the start, runs the session's loop
// until Stop (or its end) and returns; the callback goes with the thread.
void hook_thread_run(InputHookBackend& backend, GestureConfig initial, HookCallback callback,
                     Receiver<HookCommand> commands, ReplySender<StartReport> report);

}  // namespace quarn::input
