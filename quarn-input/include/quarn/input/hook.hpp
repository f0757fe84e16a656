#pragma once
// The input hook thread "quarn-input-hook": it watches the whole desktop's
// keyboard and mouse without holding up or swallowing any input, feeds every
// record to the gesture recogniser and hands each event it recognises to a
// callback, on the hook thread. Other threads steer it with commands through
// its handle; destroying the handle waits for the commands being sent, then
// stops the thread and joins it (commands sent once it has begun are dropped).
//
// A backend supplies the session: the installed hooks (or their platform's
// counterpart), the loop that delivers their records, the timers and the
// wake-up. The recogniser and the command handling are the same everywhere.

#include <functional>
#include <memory>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/gesture.hpp"
#include "quarn/input/waker.hpp"

namespace quarn::input {

// What a hook session feeds the thread's logic, on the hook thread.
class HookSink {
 public:
  virtual ~HookSink() = default;
  virtual void key(const KeyRecord& record) = 0;
  virtual void mouse(const MouseRecord& record) = 0;
  virtual void timer(TimerId timer) = 0;
  virtual void foreground(WindowId window) = 0;
  // The session was woken: the commands are read. False when one of them
  // was Stop; the session's loop then ends.
  virtual bool commands() = 0;
};

// The hooks of one run of the hook thread, created and used on that thread
// only. Destroying it removes the hooks.
class HookSession : public GestureHost {
 public:
  // Wakes `run` so that it calls HookSink::commands.
  virtual std::shared_ptr<Waker> waker() = 0;
  // A monotonic reading: the time stamp of the events of a record.
  virtual MonotonicTime now() = 0;
  // Delivers records, timers, foreground changes and wake-ups until
  // HookSink::commands returns false or the loop fails.
  virtual void run(HookSink& sink) = 0;
  // Told after each command was applied (a fake records them; others ignore it).
  virtual void command_applied(const HookCommand& command) { (void)command; }
};

class InputHookBackend {
 public:
  virtual ~InputHookBackend() = default;
  // Installs the hooks; called on the hook thread.
  virtual Result<std::unique_ptr<HookSession>, OsError> open() = 0;
};

using HookCallback = std::move_only_function<void(const HookEvent&)>;

class HookThreadHandle {
 public:
  // Starts "quarn-input-hook" and waits for its start report. Errors:
  // "could not start the hook thread: " and the system's text, "the hook
  // thread exited during start", or the error the session reported.
  static Result<HookThreadHandle, OsError> start(std::shared_ptr<InputHookBackend> backend,
                                                 GestureConfig initial, HookCallback callback);

  HookThreadHandle(HookThreadHandle&&) noexcept;
  HookThreadHandle& operator=(HookThreadHandle&&) noexcept;
  // Sends Stop, wakes the thread and joins it.
  ~HookThreadHandle();

  // Queues the command and wakes the thread; dropped when the thread has ended.
  void send(const HookCommand& command) const;

 private:
  struct State;
  explicit HookThreadHandle(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quarn::input
