/*
 * Runs the UI Automation work on one dedicated thread and lets other threads ask it questions
 * through a channel. A caller puts a request in the channel together with the sending end of a
 * reply channel and blocks on the receiving end, while warm-up requests go out without a reply.
 * The serving thread drains whatever is queued into a batch, so a burst of pointer positions costs
 * a single read. Start and stop are ordered handshakes: the handle exists once the thread has
 * reported a working connection, and its destruction lets running calls finish before the channel
 * closes and the thread is joined.
 */
#include "quarn/input/uia_thread.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "quarn/base/call_gate.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/thread.hpp"
#include "quarn/input/window.hpp"
#include "uia_loop.hpp"

namespace quarn::input {

// Serves batches of requests until the channel is closed and empty.
void uia_request_loop(UiaThreadState& state, Receiver<UiaRequest>& requests) {
  // Blocks for the first request, then takes what else is already waiting without blocking, so a
  // batch is what piled up while the previous one was served.
  while (std::optional<UiaRequest> first = requests.recv_blocking()) {
    std::vector<UiaRequest> batch;
    batch.push_back(std::move(*first));
    while (std::optional<UiaRequest> next = requests.try_recv()) batch.push_back(std::move(*next));
    // Runs once per batch whatever the batch holds, which is why a tick needs no branch of its own
    // below.
    state.automation.service();

    // The batch size stands for "no point request". With points at indexes 0, 2 and 3 this ends at
    // 3, so 0 and 2 are answered Superseded and 3 is read.
    std::size_t newest_point = batch.size();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (batch[i].kind == UiaRequest::Kind::TextAtPoint) newest_point = i;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      UiaRequest& request = batch[i];
      if (request.kind == UiaRequest::Kind::TextAtPoint) {
        if (i == newest_point) {
          request.point_reply.send(serve_text_at_point(state, request.x, request.y));
        } else {
          // Superseded callers are blocked on their reply too, so they must get an answer rather
          // than be skipped.
          request.point_reply.send(fail(UiaReadError::Superseded));
        }
      } else if (request.kind == UiaRequest::Kind::Selection) {
        request.selection_reply.send(serve_selection(state));
      }
    }
    // Warming comes after the replies so that no waiting caller of this batch is held up by it; a
    // process id named twice is warmed once.
    std::vector<std::uint32_t> warmed;
    for (const UiaRequest& request : batch) {
      if (request.kind != UiaRequest::Kind::Warm) continue;
      if (std::find(warmed.begin(), warmed.end(), request.process_id) != warmed.end()) continue;
      warmed.push_back(request.process_id);
      state.automation.warm(request.process_id);
    }
  }
}

namespace {

// Opens the connection on the thread that will use it and reports exactly once on success or
// error. The state borrows the connection and the window system, so both locals must outlive the
// request loop.
void uia_thread_body(AutomationBackend& backend, std::shared_ptr<WindowSystem> windows,
                     UiaThreadHandle::Options options, Receiver<UiaRequest> requests,
                     ReplySender<UiaStartReport> report) {
  auto automation = backend.open();
  if (!automation) {
    report.send(fail(automation.error()));
    return;
  }
  if (!*automation) return;  // no connection and no error: the starter hears the thread end
  UiaThreadState state{.automation = **automation,
                       .windows = windows.get(),
                       .clock = *options.clock,
                       .read_budget = options.read_budget};
  report.send({});
  uia_request_loop(state, requests);
}

// Sends a ServiceRequest every interval while it lives, so that an idle
// thread still services its connection.
class ServiceTicker {
 public:
  // The thread starts in the constructor body, after the members that run() uses are initialized.
  // If it cannot start, there are no ticks.
  ServiceTicker(Sender<UiaRequest> requests, std::chrono::milliseconds interval)
      : requests_(std::move(requests)), interval_(interval) {
    auto thread = Thread::start({.name = "quarn-uia-tick"}, [this] { run(); });
    if (thread) thread_ = std::move(*thread);
  }
  ~ServiceTicker() {
    {
      // Setting the flag under the mutex keeps the wake-up from falling between the ticker's check
      // of the flag and its wait.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    // A timeout yields false and sends a tick; a stop yields true and ends the loop at once,
    // without waiting out the interval. The first tick comes one full interval after the start.
    while (!stop_.wait_for(lock, interval_, [this] { return stopping_; })) {
      requests_.send(UiaRequest{});
    }
  }

  Sender<UiaRequest> requests_;
  std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable stop_;
  bool stopping_ = false;
  Thread thread_;
};

}  // namespace

std::string_view uia_read_error_text(UiaReadError error) {
  switch (error) {
    case UiaReadError::NotDelivered:
      return "the UI Automation thread is not running";
    case UiaReadError::NoReply:
      return "the UI Automation thread ended without an answer";
    case UiaReadError::Superseded:
      return "a newer request replaced this one";
  }
  return {};
}

// Shared by the calls of one handle; its destructor fixes the shutdown order, and each step there
// relies on the one before it.
struct UiaThreadHandle::State {
  CallGate calls;
  Sender<UiaRequest> requests;
  std::unique_ptr<ServiceTicker> ticker;
  Thread thread;

  ~State() {
    calls.close();  // the calls inside are answered: the thread still serves
    // The ticker has its own Sender, so it must be gone before the next line can close the
    // channel.
    ticker.reset();
    requests = Sender<UiaRequest>();  // closes the channel; queued requests are still served
    thread.join();
  }

  // Holds the gate pass until the answer is in, which keeps the thread serving for the whole call.
  // A refused pass or send gives NotDelivered; a reply sender dropped unanswered gives NoReply.
  template <typename Reply>
  Result<Reply, UiaReadError> ask(UiaRequest request,
                                  ReplyReceiver<Result<Reply, UiaReadError>> reply) {
    const CallGate::Pass pass = calls.enter();
    if (!pass || !requests.send(std::move(request))) return fail(UiaReadError::NotDelivered);
    auto answer = reply.recv_blocking();
    if (!answer) return fail(UiaReadError::NoReply);
    return std::move(*answer);
  }
};

UiaThreadHandle::UiaThreadHandle(std::unique_ptr<State> state) : state_(std::move(state)) {}
// A moved-from handle has no state, so its request methods must not be called. Move assignment
// destroys the target's former state and thereby stops that thread first.
UiaThreadHandle::UiaThreadHandle(UiaThreadHandle&&) noexcept = default;
UiaThreadHandle& UiaThreadHandle::operator=(UiaThreadHandle&&) noexcept = default;
UiaThreadHandle::~UiaThreadHandle() = default;

Result<UiaThreadHandle, OsError> UiaThreadHandle::spawn(std::shared_ptr<AutomationBackend> backend,
                                                        std::shared_ptr<WindowSystem> windows,
                                                        Options options) {
  // Must precede the lambda, which captures options by value and whose thread dereferences the
  // clock.
  if (!options.clock) options.clock = system_blocking_clock();
  auto [requests, request_receiver] = channel<UiaRequest>();
  auto [report_sender, report_receiver] = reply_channel<UiaStartReport>();
  auto thread =
      Thread::start({.name = "quarn-uia"}, [backend, windows = std::move(windows), options,
                                            receiver = std::move(request_receiver),
                                            report = std::move(report_sender)]() mutable {
        uia_thread_body(*backend, std::move(windows), std::move(options), std::move(receiver),
                        std::move(report));
      });
  if (!thread) {
    return fail(OsError::unexpected(std::string("could not start the UI Automation thread: ") +
                                    std::strerror(thread.error().code())));
  }
  // Blocks until the thread reports or ends. On either kind of failure the thread is joined before
  // returning, so none is left behind.
  std::optional<UiaStartReport> report = report_receiver.recv_blocking();
  if (!report || !*report) {
    thread->join();
    if (!report) {
      return fail(OsError::unexpected("the UI Automation thread exited during start"));
    }
    return fail(report->error());
  }
  auto state = std::make_unique<State>();
  // The ticker gets a copy of the sender, so this must come before the sender is moved into the
  // state. An interval of zero or less means no ticker.
  if (auto interval = backend->service_interval(); interval.count() > 0) {
    state->ticker = std::make_unique<ServiceTicker>(requests, interval);
  }
  state->requests = std::move(requests);
  state->thread = std::move(*thread);
  return UiaThreadHandle(std::move(state));
}

Result<UiaPointReply, UiaReadError> UiaThreadHandle::text_at_point(double x, double y) const {
  auto [reply, answer] = reply_channel<Result<UiaPointReply, UiaReadError>>();
  UiaRequest request;
  request.kind = UiaRequest::Kind::TextAtPoint;
  request.x = x;
  request.y = y;
  request.point_reply = std::move(reply);
  return state_->ask<UiaPointReply>(std::move(request), std::move(answer));
}

// Returns as soon as the request is queued; the result of the send is ignored because nobody waits
// for it.
void UiaThreadHandle::warm(std::uint32_t process_id) const {
  const CallGate::Pass pass = state_->calls.enter();
  if (!pass) return;  // released meanwhile: nothing to warm up
  UiaRequest request;
  request.kind = UiaRequest::Kind::Warm;
  request.process_id = process_id;
  state_->requests.send(std::move(request));
}

Result<UiaSelectionReply, UiaReadError> UiaThreadHandle::selection() const {
  auto [reply, answer] = reply_channel<Result<UiaSelectionReply, UiaReadError>>();
  UiaRequest request;
  request.kind = UiaRequest::Kind::Selection;
  request.selection_reply = std::move(reply);
  return state_->ask<UiaSelectionReply>(std::move(request), std::move(answer));
}

}  // namespace quarn::input
