/*
 * Runs an input hook on its own thread and hands the gestures found in its records to a callback.
 * HookThreadHandle::start() blocks until hook_thread_run() has opened a session and reported its
 * waker or an error. The session then drives HookLoop, which passes records to the recogniser and
 * the resulting events to the callback. Commands go the other way: they are queued, the waker
 * rouses the session, and commands() drains the queue.
 */
#include "quarn/input/hook.hpp"

#include <cstring>

#include "hook_thread.hpp"
#include "quarn/base/thread.hpp"

namespace quarn::input {
namespace {

class HookLoop final : public HookSink {
 public:
  HookLoop(HookSession& session, GestureRecogniser& recogniser, HookCallback& callback,
           Receiver<HookCommand>& commands)
      : session_(session), recogniser_(recogniser), callback_(callback), commands_(commands) {}

  void key(const KeyRecord& record) override {
    deliver(recogniser_.key(record, session_.now()));
  }
  void mouse(const MouseRecord& record) override {
    deliver(recogniser_.mouse(record, session_.now()));
  }
  void timer(TimerId timer) override { deliver(recogniser_.timer(timer, session_.now())); }
  void foreground(WindowId window) override {
    deliver(recogniser_.foreground(window, session_.now()));
  }

  // Commands queued before a stop are still applied, in order, each to the recogniser first and
  // then to the session.
  bool commands() override {
    while (std::optional<HookCommand> command = commands_.try_recv()) {
      if (command->kind == HookCommand::Kind::Stop) return false;  // the rest stays unread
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
  // Declared after the session it refers to, so it is destroyed first.
  GestureRecogniser recogniser(initial, **session);
  HookLoop loop(**session, recogniser, callback, commands);
  report.send((*session)->waker());  // a starter that stopped waiting changes nothing
  (*session)->run(loop);
  recogniser.stop();
}

struct HookThreadHandle::State {
  Sender<HookCommand> commands;
  std::shared_ptr<Waker> waker;
  Thread thread;

  // The waker is needed because a sleeping session would not notice the queued stop. Joining means
  // no callback runs after this returns; destroying the handle from within the callback would make
  // the thread wait for itself.
  ~State() {
    if (commands.send(HookCommand::stop())) waker->wake();
    thread.join();
  }
};

HookThreadHandle::HookThreadHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
HookThreadHandle::HookThreadHandle(HookThreadHandle&&) noexcept = default;
// Assigning over a running handle stops and joins its old thread.
HookThreadHandle& HookThreadHandle::operator=(HookThreadHandle&&) noexcept = default;
HookThreadHandle::~HookThreadHandle() = default;

Result<HookThreadHandle, PlatformError> HookThreadHandle::start(
    std::shared_ptr<InputHookBackend> backend, GestureConfig initial, HookCallback callback) {
  auto [commands, command_receiver] = channel<HookCommand>();
  auto [report_sender, report_receiver] = reply_channel<StartReport>();
  auto thread = Thread::start(
      {.name = "quarn-input-hook"},
      [backend, initial, callback = std::move(callback), receiver = std::move(command_receiver),
       report = std::move(report_sender)]() mutable {
        hook_thread_run(*backend, initial, std::move(callback), std::move(receiver),
                        std::move(report));
      });
  if (!thread) {
    return fail(PlatformError::unexpected(std::string("could not start the hook thread: ") +
                                          std::strerror(thread.error().code())));
  }
  std::optional<StartReport> report = report_receiver.recv_blocking();
  // An empty report means the sender was dropped unused. In both failures the thread is already on
  // its way out, so the join needs no stop.
  if (!report || !*report) {
    thread->join();
    if (!report) return fail(PlatformError::unexpected("the hook thread exited during start"));
    return fail(report->error());
  }
  // Made only after a good report, as its destructor uses the waker.
  auto state = std::make_unique<State>();
  state->commands = std::move(commands);
  state->waker = std::move(**report);
  state->thread = std::move(*thread);
  return HookThreadHandle(std::move(state));
}

// Must not be called on a moved-from handle, whose state is null.
void HookThreadHandle::send(const HookCommand& command) const {
  if (state_->commands.send(command)) state_->waker->wake();
}

}  // namespace quarn::input
