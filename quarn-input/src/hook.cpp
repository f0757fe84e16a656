/*
 * Runs the low-level input hooks on a thread of their own and hands the gestures found there to a
 * callback. Starting waits until the thread has opened a session and reported a waker; from then
 * on commands go through a channel, each followed by a wake-up, and are applied on the hook
 * thread. The recogniser outlives a session, so after a loss of the hooks a new session continues
 * with the same configuration. Destroying the handle sends Stop and waits for the thread.
 */
#include "quarn/input/hook.hpp"

#include <chrono>
#include <cstring>
#include <mutex>

#include "hook_thread.hpp"
#include "quarn/base/call_gate.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/thread.hpp"

namespace quarn::input {
namespace {

constexpr auto kReinstallSpacing = std::chrono::seconds(10);

// The waker the handle holds: it passes wake-ups on to the current session's,
// which changes when the hooks are installed again.
class RelayWaker final : public Waker {
 public:
  void wake() override {
    std::lock_guard lock(mutex_);
    if (target_) target_->wake();
  }
  void set(std::shared_ptr<Waker> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<Waker> target_;
};

// Connects one session to the recogniser. The callback runs inside these handlers, so a slow
// callback holds up the hook thread.
class HookLoop final : public HookSink {
 public:
  HookLoop(HookSession& session, GestureRecogniser& recogniser, HookCallback& callback,
           Receiver<HookCommand>& commands)
      : session_(session), recogniser_(recogniser), callback_(callback), commands_(commands) {}

  void key(const KeyRecord& record) override { deliver(recogniser_.key(record, session_.now())); }
  void mouse(const MouseRecord& record) override {
    deliver(recogniser_.mouse(record, session_.now()));
  }
  void timer(TimerId timer) override { deliver(recogniser_.timer(timer, session_.now())); }
  void foreground(WindowId window) override {
    deliver(recogniser_.foreground(window, session_.now()));
  }

  bool stopped() const { return stopped_; }

  // Empties the queue, since one wake-up may cover several commands. False tells the session to
  // leave its run loop.
  bool commands() override {
    while (std::optional<HookCommand> command = commands_.try_recv()) {
      if (command->kind == HookCommand::Kind::Stop) {
        stopped_ = true;
        return false;  // the rest stays unread
      }
      recogniser_.command(*command);
      session_.command_applied(*command);
    }
    return true;
  }

 private:
  void deliver(const GestureEvents& events) {
    for (const HookEvent& event : events) callback_(event);
  }

  HookSession& session_;
  GestureRecogniser& recogniser_;
  HookCallback& callback_;
  Receiver<HookCommand>& commands_;
  bool stopped_ = false;
};

}  // namespace

void hook_thread_run(InputHookBackend& backend, GestureConfig initial, HookCallback callback,
                     Receiver<HookCommand> commands, ReplySender<StartReport> report) {
  auto session = backend.open();
  if (!session) {
    report.send(fail(session.error()));
    return;
  }
  if (!*session) return;  // no session and no error: the starter hears the thread end
  auto relay = std::make_shared<RelayWaker>();
  // Set before the report goes out, so the handle never holds a relay without a target.
  relay->set((*session)->waker());
  GestureRecogniser recogniser(initial, **session);
  report.send(relay);  // a starter that stopped waiting changes nothing

  std::optional<std::chrono::steady_clock::time_point> last_reinstall;
  std::unique_ptr<HookSession> current = std::move(*session);
  while (true) {
    HookLoop loop(*current, recogniser, callback, commands);
    current->run(loop);
    // Must run while the old session lives: rebind() calls stop() again after that session has
    // been destroyed, and touches the old host only if a timer is still recorded.
    recogniser.stop();
    if (loop.stopped()) return;
    // The hooks went away without a Stop (the system removed them, or the
    // connection broke): install them again, but not over and over.
    const auto now = std::chrono::steady_clock::now();
    // Counted from the previous reinstall: with one at 100 s, a loss at 105 s ends the thread,
    // while a loss at 112 s installs the hooks again.
    if (last_reinstall && now - *last_reinstall < kReinstallSpacing) {
      log::error("low-level hooks lost again; going on without them");
      return;
    }
    last_reinstall = now;
    log::warn("low-level hooks were lost; installing them again");
    auto again = backend.open();
    if (!again || !*again) {
      log::error("low-level hooks unavailable: " +
                 (again ? std::string("no session") : again.error().display()));
      return;
    }
    current = std::move(*again);  // the old hooks go here
    recogniser.rebind(*current);
    // Switched before the wake-up below: a command whose own wake-up went to the old session is
    // already queued by then.
    relay->set(current->waker());
    current->waker()->wake();  // commands sent meanwhile are read at once
  }
}

struct HookThreadHandle::State {
  CallGate calls;
  Sender<HookCommand> commands;
  std::shared_ptr<Waker> waker;
  Thread thread;

  ~State() {
    calls.close();  // a command being sent goes before the Stop
    // Without the wake-up the loop could stay blocked and join() would not return.
    if (commands.send(HookCommand::stop())) waker->wake();
    thread.join();
  }
};

HookThreadHandle::HookThreadHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
HookThreadHandle::HookThreadHandle(HookThreadHandle&&) noexcept = default;
HookThreadHandle& HookThreadHandle::operator=(HookThreadHandle&&) noexcept = default;
HookThreadHandle::~HookThreadHandle() = default;

Result<HookThreadHandle, OsError> HookThreadHandle::start(std::shared_ptr<InputHookBackend> backend,
                                                          GestureConfig initial,
                                                          HookCallback callback) {
  auto [commands, command_receiver] = channel<HookCommand>();
  auto [report_sender, report_receiver] = reply_channel<StartReport>();
  // The lambda shares ownership of the backend, which therefore lives as long as the thread uses
  // it.
  auto thread =
      Thread::start({.name = "quarn-input-hook"}, [backend, initial, callback = std::move(callback),
                                                   receiver = std::move(command_receiver),
                                                   report = std::move(report_sender)]() mutable {
        hook_thread_run(*backend, initial, std::move(callback), std::move(receiver),
                        std::move(report));
      });
  if (!thread) {
    return fail(OsError::unexpected(std::string("could not start the hook thread: ") +
                                    std::strerror(thread.error().code())));
  }
  std::optional<StartReport> report = report_receiver.recv_blocking();
  // The report is empty when the thread dropped its sender without reporting. In both cases the
  // thread is ending, so it is joined here, and no State is built, as its destructor needs a
  // waker.
  if (!report || !*report) {
    thread->join();
    if (!report) return fail(OsError::unexpected("the hook thread exited during start"));
    return fail(report->error());
  }
  auto state = std::make_unique<State>();
  state->commands = std::move(commands);
  state->waker = std::move(**report);
  state->thread = std::move(*thread);
  return HookThreadHandle(std::move(state));
}

void HookThreadHandle::send(const HookCommand& command) const {
  const CallGate::Pass pass = state_->calls.enter();
  // Queued before the wake-up, so the woken loop finds it. With the gate closed or the receiver
  // gone the command is dropped silently.
  if (pass && state_->commands.send(command)) state_->waker->wake();
}

}  // namespace quarn::input
