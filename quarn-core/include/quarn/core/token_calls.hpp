#pragma once
// The token store's calls as the program makes them: each one runs on the
// runtime's blocking pool, after the earlier calls made through the same
// `TokenCalls` (one at a time, in order), and is waited for at most a
// time-out. A call that takes longer fails with "<store> did not answer"
// (for instance a keyring that waits for a password prompt nobody can show).
//
// What happens to a call its caller gave up on:
// - one that had not started yet does not run, unless it is `Late::run`
//   (a removal: the caller wanted the token gone, and goes on as if it were);
// - one that was running goes on to its end, since a blocking call cannot be
//   stopped; its `undo` then runs, so that a write nobody waits for any more
//   leaves nothing stored behind.
// While a call runs past its time-out the store counts as not answering: new
// calls fail at once instead of queueing behind it, until it returns.
//
// Copies share their queue. A caller whose task is aborted gives its call up
// the same way.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quarn/base/channel.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/error.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/token_store.hpp"

namespace quarn::core {

// How long the program waits for one call of the token store. Long enough
// for a person to answer the store's own password prompt.
inline constexpr Duration kTokenCallTimeout = std::chrono::seconds(30);

namespace detail {

// Where one call stands; each step is taken once, by the side that gets there first.
enum class CallPhase : int { waiting, running, finished, given_up };

struct TokenCall {
  std::atomic<CallPhase> phase{CallPhase::waiting};
  bool advance(CallPhase from, CallPhase to) { return phase.compare_exchange_strong(from, to); }
};

// The calls of one TokenCalls, run one after the other by one blocking job.
class TokenLane : public std::enable_shared_from_this<TokenLane> {
 public:
  using Run = std::move_only_function<void(TokenStore&)>;

  TokenLane(Runtime& runtime, std::shared_ptr<TokenStore> store)
      : runtime_(runtime), store_(std::move(store)) {}

  // Queues `run` behind the calls before it; false, and nothing queued,
  // while a call that outlasted its time-out is still running.
  bool enqueue(Run run);
  // The running call outlasted its time-out.
  void note_not_answering();
  std::size_t queued() const;

  Runtime& runtime() const { return runtime_; }
  const std::shared_ptr<TokenStore>& store() const { return store_; }

 private:
  void drain();

  Runtime& runtime_;
  std::shared_ptr<TokenStore> store_;
  mutable std::mutex mutex_;
  std::deque<Run> queue_;
  bool draining_ = false;
  bool not_answering_ = false;
};

}  // namespace detail

class TokenCalls {
 public:
  // When a call its caller gave up on before it started still runs.
  enum class Late { skip, run };

  template <typename T>
  using Job = std::move_only_function<Result<T, TokenStoreError>(TokenStore&)>;
  // Runs after a job that ended after its caller gave up, with what it gave.
  template <typename T>
  using Undo = std::move_only_function<void(TokenStore&, const Result<T, TokenStoreError>&)>;

  TokenCalls(Runtime& runtime, std::shared_ptr<TokenStore> store,
             Duration timeout = kTokenCallTimeout);

  const std::shared_ptr<TokenStore>& store() const { return lane_->store(); }
  Duration timeout() const { return timeout_; }
  // Calls waiting for their turn behind a running one.
  std::size_t queued() const { return lane_->queued(); }

  // The stored token (none as `TokenStore::read` gives it).
  Task<Result<std::optional<std::string>, TokenStoreError>> read() const;
  // Stores the token; `first`, when given, runs in the same call right
  // before. A write that ends after its caller gave up puts back what was
  // stored before it.
  Task<Result<void, TokenStoreError>> write(std::string token,
                                            std::move_only_function<void()> first = nullptr) const;
  // Removes the token; runs also after its caller gave up.
  Task<Result<void, TokenStoreError>> delete_() const;
  // `read` for a thread that may block (start-up, never a worker).
  Result<std::optional<std::string>, TokenStoreError> read_blocking() const;

  // One call of the caller's own making, for steps that belong together.
  template <typename T>
  Task<Result<T, TokenStoreError>> call(Late late, Job<T> job, Undo<T> undo = nullptr) const;
  template <typename T>
  Result<T, TokenStoreError> call_blocking(Late late, Job<T> job) const;

  // "<store> did not answer".
  TokenStoreError no_answer() const;

 private:
  template <typename T>
  using Sink = std::move_only_function<void(Result<T, TokenStoreError>)>;

  // The queued step of one call: runs the job unless the call was given up
  // first, then hands its result on, or undoes it when nobody takes it.
  template <typename T>
  static detail::TokenLane::Run step(std::shared_ptr<detail::TokenCall> call, Late late, Job<T> job,
                                     Undo<T> undo, Sink<T> sink);

  // Gives the call up when the waiting task unwinds before it took the answer.
  struct GiveUpOnUnwind {
    std::shared_ptr<detail::TokenCall> call;
    bool settled = false;
    ~GiveUpOnUnwind() {
      if (settled) return;
      if (!call->advance(detail::CallPhase::waiting, detail::CallPhase::given_up)) {
        call->advance(detail::CallPhase::running, detail::CallPhase::given_up);
      }
    }
  };

  static Result<std::optional<std::string>, TokenStoreError> read_job(TokenStore& store);

  std::shared_ptr<detail::TokenLane> lane_;
  Duration timeout_;
};

// ------------------------------------------------------------ templates

template <typename T>
detail::TokenLane::Run TokenCalls::step(std::shared_ptr<detail::TokenCall> call, Late late,
                                        Job<T> job, Undo<T> undo, Sink<T> sink) {
  return [call = std::move(call), late, job = std::move(job), undo = std::move(undo),
          sink = std::move(sink)](TokenStore& store) mutable {
    const bool started = call->advance(detail::CallPhase::waiting, detail::CallPhase::running);
    if (!started && late == Late::skip) return;
    Result<T, TokenStoreError> result = fail(TokenStoreError("the token store failed"));
    try {
      result = job(store);
    } catch (...) {
      result = fail(TokenStoreError("the token store failed: " +
                                    quarn::detail::exception_text(std::current_exception())));
    }
    if (started && call->advance(detail::CallPhase::running, detail::CallPhase::finished)) {
      sink(std::move(result));
    } else if (started && undo) {
      undo(store, result);
    }
  };
}

template <typename T>
Task<Result<T, TokenStoreError>> TokenCalls::call(Late late, Job<T> job, Undo<T> undo) const {
  auto call = std::make_shared<detail::TokenCall>();
  auto [sender, receiver] = reply_channel<Result<T, TokenStoreError>>();
  Sink<T> sink = [sender = std::move(sender)](Result<T, TokenStoreError> result) mutable {
    sender.send(std::move(result));
  };
  if (!lane_->enqueue(step<T>(call, late, std::move(job), std::move(undo), std::move(sink)))) {
    co_return fail(no_answer());
  }
  GiveUpOnUnwind guard{call};
  // Named first: see task.hpp on GCC 12 and temporaries inside co_await.
  auto answer = receiver.recv();
  auto limit = lane_->runtime().clock().sleep(timeout_);
  std::variant<std::optional<Result<T, TokenStoreError>>, std::monostate> first =
      co_await (std::move(answer) || std::move(limit));
  std::optional<Result<T, TokenStoreError>> result;
  if (first.index() == 0) {
    result = std::get<0>(std::move(first));
  } else if (call->advance(detail::CallPhase::waiting, detail::CallPhase::given_up)) {
    guard.settled = true;
    co_return fail(no_answer());
  } else if (call->advance(detail::CallPhase::running, detail::CallPhase::given_up)) {
    guard.settled = true;
    lane_->note_not_answering();
    co_return fail(no_answer());
  } else {
    // It finished as the time ran out: its answer is on its way.
    auto late_answer = receiver.recv();
    result = co_await std::move(late_answer);
  }
  guard.settled = true;
  if (!result) co_return fail(no_answer());  // never ran: the runtime is going away
  co_return std::move(*result);
}

template <typename T>
Result<T, TokenStoreError> TokenCalls::call_blocking(Late late, Job<T> job) const {
  struct Slot {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<T, TokenStoreError>> result;
  };
  auto call = std::make_shared<detail::TokenCall>();
  auto slot = std::make_shared<Slot>();
  Sink<T> sink = [slot](Result<T, TokenStoreError> result) {
    {
      std::lock_guard lock(slot->mutex);
      slot->result.emplace(std::move(result));
    }
    slot->ready.notify_all();
  };
  if (!lane_->enqueue(step<T>(call, late, std::move(job), nullptr, std::move(sink)))) {
    return fail(no_answer());
  }
  std::unique_lock lock(slot->mutex);
  if (slot->ready.wait_for(lock, timeout_, [&] { return slot->result.has_value(); })) {
    return std::move(*slot->result);
  }
  if (call->advance(detail::CallPhase::waiting, detail::CallPhase::given_up)) {
    return fail(no_answer());
  }
  if (call->advance(detail::CallPhase::running, detail::CallPhase::given_up)) {
    lane_->note_not_answering();
    return fail(no_answer());
  }
  slot->ready.wait(lock, [&] { return slot->result.has_value(); });
  return std::move(*slot->result);
}

}  // namespace quarn::core
