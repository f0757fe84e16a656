#pragma once
// The async runtime: where tasks, blocking jobs and UI closures run.
//
// `Runtime` owns three places to run work:
// - the worker pool: tasks (`spawn`). With `worker_threads` > 0 that many
//   threads run them. With 0 (tests) nothing runs until the test calls
//   `run_until_idle()` or `advance()`, which run the tasks on the calling
//   thread, one step at a time, in a fixed order: the same run every time.
// - the blocking pool: jobs that block (`spawn_blocking`): store calls, HTTP
//   transfers, captures. Always real threads, also in tests. A job runs to its
//   end once started; a waiter that is aborted stops waiting and the result is
//   dropped. Never block a worker: blocking work goes here.
// - the UI queue: closures posted with `post_ui` from any thread, run in order
//   on the UI thread when it calls `run_ui_pending()` (the shell does that when
//   its waker fires; tests call it by hand).
//
// Destroying the runtime aborts every task still alive and waits until they
// have unwound, then waits for the blocking jobs that are running; jobs that
// had not started end `cancelled`. Destroy it on a thread that is not one of
// its own workers.
//
// All members are safe from any thread, except `run_ready`, `run_until_idle`
// and `advance`, which only a runtime without worker threads has, and which
// one thread (the test) calls.

#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "quarn/base/clock.hpp"
#include "quarn/base/error.hpp"
#include "quarn/base/task.hpp"

namespace quarn {

struct RuntimeOptions {
  // 0: tasks run only inside run_until_idle/advance, on the caller's thread.
  unsigned worker_threads = 0;
  unsigned blocking_threads = 16;
  // The runtime's clock; a SystemClock when empty.
  std::shared_ptr<Clock> clock;
};

// Why a blocking job gave no value: it threw, or it never ran.
class JobError : public VariantError<JobError> {
 public:
  struct Failed {
    std::string exception_text;  // the text of the exception the job threw
    bool operator==(const Failed&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  using Variant = std::variant<Failed, Cancelled>;
  enum class Kind { failed, cancelled };

  JobError(Failed failed) : value_(std::move(failed)) {}  // NOLINT(google-explicit-constructor)
  JobError(Cancelled cancelled) : value_(cancelled) {}    // NOLINT(google-explicit-constructor)
  static JobError failed(std::string text) { return Failed{std::move(text)}; }
  static JobError cancelled() { return Cancelled{}; }

  const Variant& value() const { return value_; }
  std::string display() const;
  bool operator==(const JobError&) const = default;

 private:
  Variant value_;
};

namespace detail {

template <typename T>
struct JobState : WaitSite {
  std::optional<Result<T, JobError>> result;  // set once, under the mutex
  std::atomic<bool> cancel_requested{false};
};

}  // namespace detail

// The handle of a blocking job. Copyable; dropping it leaves the job running.
template <typename T>
class BlockingJob {
 public:
  // Waits for the job's result: its value, `failed` with the exception's
  // text, or `cancelled` when it never ran. An aborted waiter stops waiting;
  // the job goes on. The value is moved out: call this once.
  Task<Result<T, JobError>> wait() const { return wait_for(state_); }

  bool is_finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->result.has_value();
  }

  // A job that has not started yet will not run (its result is `cancelled`);
  // a running job is not interrupted.
  void cancel() const { state_->cancel_requested = true; }

 private:
  friend class Runtime;
  explicit BlockingJob(std::shared_ptr<detail::JobState<T>> state) : state_(std::move(state)) {}

  // The coroutines of this file take their state by value: the object they
  // were called on may be a temporary that is gone before they first run.
  static Task<Result<T, JobError>> wait_for(std::shared_ptr<detail::JobState<T>> state) {
    co_await detail::wait_until(state, [raw = state.get()] { return raw->result.has_value(); });
    std::lock_guard lock(state->mutex);
    co_return std::move(*state->result);
  }

  std::shared_ptr<detail::JobState<T>> state_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Clock& clock() const;

  // Starts a task on the worker pool; it begins running on a worker, never
  // inside this call.
  TaskHandle spawn(Task<void> task);

  // Starts `make()`'s task and keeps the callable alive as long as the task
  // runs, so a lambda's captures stay valid across its suspensions.
  template <typename F>
  requires std::same_as<std::invoke_result_t<F&>, Task<void>> TaskHandle spawn(F make) {
    return spawn(keep_alive(std::move(make)));
  }

  // Runs `job()` on the blocking pool. An exception it throws becomes
  // `JobError::failed` with the exception's text.
  template <typename F, typename T = std::invoke_result_t<F&>>
  BlockingJob<T> spawn_blocking(F job);

  // spawn_blocking and wait in one await: `co_await runtime.run_blocking(f)`,
  // never `co_await runtime.spawn_blocking(f).wait()` (see task.hpp on GCC 12).
  template <typename F, typename T = std::invoke_result_t<F&>>
  Task<Result<T, JobError>> run_blocking(F job) {
    return BlockingJob<T>::wait_for(spawn_blocking(std::move(job)).state_);
  }

  // Queues `closure` for the UI thread; safe from any thread.
  void post_ui(std::move_only_function<void()> closure);
  // Runs the closures queued so far, in order, on the calling thread (the UI
  // thread). Closures they post run on the next call. Returns how many ran.
  std::size_t run_ui_pending();
  // Called (on the posting thread) after each post_ui; the shell uses it to
  // schedule run_ui_pending on its event loop.
  void set_ui_waker(std::function<void()> waker);

  // Without worker threads: runs tasks until none can make progress without
  // time moving, waiting for blocking jobs in flight. Returns the steps run.
  std::size_t run_until_idle();
  // Without worker threads: runs the task steps that are ready now, without
  // waiting for blocking jobs. Returns the steps run.
  std::size_t run_ready();
  // Without worker threads and with a VirtualClock: moves the virtual time on
  // by `duration`, deadline by deadline, running until idle at each one.
  void advance(Duration duration);

  // Tasks spawned and not yet ended.
  std::size_t live_tasks() const;

  // Aborts every task, also one started while the others unwind, and waits
  // until they have ended (without worker threads: runs them until idle).
  // The runtime stays usable. Its end does the same, but an owner whose
  // tasks use objects that go before the runtime calls this first.
  void end_tasks();

 private:
  struct Impl;

  template <typename F>
  static Task<void> keep_alive(F make) {
    co_await make();
  }

  // Runs `run` on the blocking pool; `run(false)` means the runtime is going
  // away and the job must only record that it was cancelled.
  void post_blocking(std::move_only_function<void(bool)> run);

  std::unique_ptr<Impl> impl_;
};

namespace detail {
std::string exception_text(const std::exception_ptr& error);
}

template <typename F, typename T>
BlockingJob<T> Runtime::spawn_blocking(F job) {
  auto state = std::make_shared<detail::JobState<T>>();
  post_blocking([state, job = std::move(job)](bool may_run) mutable {
    // Made in one piece: assigning a value over the error made GCC 12 warn of
    // the error's string as maybe uninitialised.
    auto run = [&]() -> Result<T, JobError> {
      if (!may_run || state->cancel_requested) return fail(JobError::cancelled());
      try {
        if constexpr (std::is_void_v<T>) {
          job();
          return {};
        } else {
          return job();
        }
      } catch (...) {
        return fail(JobError::failed(detail::exception_text(std::current_exception())));
      }
    };
    Result<T, JobError> result = run();
    {
      std::lock_guard lock(state->mutex);
      state->result = std::move(result);
    }
    detail::wake_all(*state);
  });
  return BlockingJob<T>(std::move(state));
}

}  // namespace quarn
