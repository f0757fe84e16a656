#pragma once
// Tasks: C++20 coroutines (`Task<T>`, an Asio awaitable) and their handles.
//
// - `Task<T>` is what every asynchronous function returns; `co_await` it from
//   another task. Tasks are started with `Runtime::spawn` (runtime.hpp).
// - `TaskHandle` is the abortable handle of a spawned task. It is a cheap
//   copyable reference: dropping every copy does NOT cancel the task. A
//   handle may outlive its runtime (whose end ends every task): it then
//   reads as finished, and aborting it does nothing.
//   `abort()` may be called from any thread, also by the task itself; the task
//   then stops at its next suspension point (an await of a sleep, a channel,
//   a watch, a reply, a blocking job or another task): the await throws,
//   the coroutine unwinds (its RAII guards run) and the task ends without
//   resuming its normal path, even when its wake-up was already queued. The
//   rest of the step that is running when abort() is called still runs. A task
//   must not swallow the abort exception (a `catch (...)` rethrows;
//   `is_abort()` tells it apart); then nothing is sent after an abort.
// - `co_await (a || b)` (operator|| of Asio's awaitable operators, brought
//   into this namespace) waits for the first of two awaits, e.g. a sleep and a
//   watch change or a channel message, and cancels the other; a cancelled
//   receive never takes a message.
// - `is_finished()` is true once the task has ended (normally, by abort or by
//   an exception); `co_await handle.join()` waits for that end and says which.
//
// GCC 12 destroys some temporaries of a `co_await` expression twice: a lambda
// or aggregate with non-trivial captures or members created inside it, and an
// object whose member function is called inside it. Name such values first:
//   auto job = [store] { return store->count(); };
//   auto count = co_await runtime.run_blocking(std::move(job));
// Lambdas capturing only references, and plain values passed by value, are
// fine; so is awaiting the result of a member call on a named object.
//
// Threads: each task runs on the worker pool, one step at a time (its own
// strand), so a task never runs on two threads at once, but may move between
// worker threads at every suspension point.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace quarn {

template <typename T = void>
using Task = asio::awaitable<T>;

// `co_await (a || b)`: see above.
using asio::experimental::awaitable_operators::operator||;

// True for the exception an aborted or cancelled await throws.
bool is_abort(const std::exception_ptr& error);

// How a task ended.
enum class TaskEnd { completed, aborted, failed };

namespace detail {

struct TaskState;

// The executor a task runs on: its strand, plus a pointer back to the task so
// that every await can see an abort that was requested while its wake-up was
// already queued.
template <typename Inner>
class TaskExecutor {
 public:
  TaskExecutor(Inner inner, std::shared_ptr<TaskState> state) noexcept
      : inner_(std::move(inner)), state_(std::move(state)) {}

  template <typename F>
  void execute(F&& f) const {
    inner_.execute(std::forward<F>(f));
  }

  template <typename Property>
  auto query(const Property& property) const
      -> decltype(asio::query(std::declval<const Inner&>(), property)) {
    return asio::query(inner_, property);
  }

  template <typename Property>
  auto require(const Property& property) const -> TaskExecutor<
      std::decay_t<decltype(asio::require(std::declval<const Inner&>(), property))>> {
    return {asio::require(inner_, property), state_};
  }

  template <typename Property>
  auto prefer(const Property& property) const -> TaskExecutor<
      std::decay_t<decltype(asio::prefer(std::declval<const Inner&>(), property))>> {
    return {asio::prefer(inner_, property), state_};
  }

  friend bool operator==(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.state_ == b.state_;
  }
  friend bool operator!=(const TaskExecutor& a, const TaskExecutor& b) noexcept {
    return !(a == b);
  }

  const std::shared_ptr<TaskState>& state() const noexcept { return state_; }

 private:
  template <typename>
  friend class TaskExecutor;

  Inner inner_;
  std::shared_ptr<TaskState> state_;
};

using StrandTaskExecutor = TaskExecutor<asio::strand<asio::io_context::executor_type>>;

// Throws the abort exception when the task behind `executor` was aborted or
// the current await was cancelled. Called right after every wake-up.
void throw_if_stopped(const asio::any_io_executor& executor, const asio::cancellation_state& state);

[[noreturn]] void throw_abort();

using Wake = std::move_only_function<void(std::error_code)>;

// Parked waiters of one object; guarded by that object's mutex.
class WaitList {
 public:
  std::uint64_t add(Wake wake);
  std::optional<Wake> take(std::uint64_t id);
  std::vector<Wake> take_all();

 private:
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, Wake> waiters_;  // ids grow: wakes go in arrival order
};

// Suspends the awaiting coroutine. `enqueue(Wake&)` runs at once: it returns
// std::nullopt when there is no need to wait, or moves the wake into a wait
// list and returns its id. `cancel(id)` takes that wake back out (or nothing
// when it was already woken); it runs when the await is cancelled.
template <typename Enqueue, typename Cancel>
auto async_park(Enqueue enqueue, Cancel cancel) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(std::error_code)>(
      [](auto handler, Enqueue enqueue, Cancel cancel) {
        auto slot = asio::get_associated_cancellation_slot(handler);
        Wake wake = [handler = std::move(handler)](std::error_code error) mutable {
          auto executor = asio::get_associated_executor(handler);
          asio::post(executor, [handler = std::move(handler), error]() mutable { handler(error); });
        };
        std::optional<std::uint64_t> id = enqueue(wake);
        if (!id) {
          wake(std::error_code{});
          return;
        }
        if (slot.is_connected()) {
          slot.assign([cancel = std::move(cancel), id = *id](asio::cancellation_type type) mutable {
            if (type == asio::cancellation_type::none) return;
            if (std::optional<Wake> parked = cancel(id)) (*parked)(asio::error::operation_aborted);
          });
        }
      },
      asio::use_awaitable, std::move(enqueue), std::move(cancel));
}

// The common shape of an object tasks wait on: a mutex and its waiters.
struct WaitSite {
  std::mutex mutex;
  WaitList waiters;
};

// Shared between a task's handles, its executor and its completion. The
// mutex guards `strand`, `end` and `failure`; joiners wait in `waiters`.
struct TaskState : WaitSite {
  explicit TaskState(asio::strand<asio::io_context::executor_type> strand)
      : strand(std::move(strand)) {}

  // Released when the task ends: a handle may outlive the runtime, and a
  // strand must not (its destructor reaches into the runtime's io_context).
  std::optional<asio::strand<asio::io_context::executor_type>> strand;
  asio::cancellation_signal signal;  // touched only on the task's strand
  std::atomic<bool> aborted{false};
  std::atomic<bool> finished{false};
  TaskEnd end = TaskEnd::completed;
  std::string failure;
};

// Waits on `site` until `ready()` (a pure check, run under its mutex) is true.
// Throws the abort exception when the task is aborted or the await cancelled,
// also when no wait was needed. The caller takes what became ready right
// after, without a suspension in between, so a cancelled await never loses it.
template <typename Site, typename Ready>
Task<void> wait_until(std::shared_ptr<Site> site, Ready ready) {
  for (;;) {
    throw_if_stopped(co_await asio::this_coro::executor,
                     co_await asio::this_coro::cancellation_state);
    {
      std::lock_guard lock(site->mutex);
      if (ready()) break;
    }
    // Built outside the co_await expression: see the note on GCC 12 above.
    auto parked = async_park(
        [&](Wake& wake) -> std::optional<std::uint64_t> {
          std::lock_guard lock(site->mutex);
          if (ready()) return std::nullopt;
          return site->waiters.add(std::move(wake));
        },
        [site](std::uint64_t id) {
          std::lock_guard lock(site->mutex);
          return site->waiters.take(id);
        });
    co_await std::move(parked);
  }
}

// Wakes every waiter of `site`; call with its mutex NOT held.
template <typename Site>
void wake_all(Site& site) {
  std::vector<Wake> woken;
  {
    std::lock_guard lock(site.mutex);
    woken = site.waiters.take_all();
  }
  for (Wake& wake : woken) wake(std::error_code{});
}

}  // namespace detail

class TaskHandle {
 public:
  TaskHandle() = default;

  // Requests the stop at the next suspension point. Safe from any thread, any
  // number of times, also after the end.
  void abort() const;
  bool is_finished() const;
  // Waits for the task's end. Returns at once when it has already ended.
  Task<TaskEnd> join() const;
  // The text of the exception that ended the task, when it ended `failed`.
  std::string failure() const;

  bool valid() const { return state_ != nullptr; }

 private:
  friend class Runtime;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  static Task<TaskEnd> join_state(std::shared_ptr<detail::TaskState> state);
  std::shared_ptr<detail::TaskState> state_;
};

}  // namespace quarn
