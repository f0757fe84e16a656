/*
 * Stops and awaits running tasks through a shared state, and tells a cancellation from other
 * errors. An abort takes two steps: the aborted flag is set at once on the calling thread, then a
 * signal is emitted on the task's strand. throw_if_stopped looks at both the cancellation state
 * and the flag, and throws the operation_aborted error that is_abort recognizes.
 */
#include "quarn/base/task.hpp"

#include <asio/multiple_exceptions.hpp>
#include <asio/system_error.hpp>

namespace quarn {

bool is_abort(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const asio::system_error& e) {
    return e.code() == asio::error::operation_aborted;
  } catch (const asio::multiple_exceptions& e) {
    // An abort during `a || b` stops both awaits; the first one's exception
    // tells why the race ended (nested races nest this wrapper).
    return is_abort(e.first_exception());
  } catch (...) {
    return false;
  }
}

namespace detail {

[[noreturn]] void throw_abort() {
  throw asio::system_error(asio::error::operation_aborted);
}

void throw_if_stopped(const asio::any_io_executor& executor,
                      const asio::cancellation_state& state) {
  if (state.cancelled() != asio::cancellation_type::none) throw_abort();
  if (const auto* task = executor.target<StrandTaskExecutor>()) {
    if (task->state()->aborted.load()) throw_abort();
  }
}

std::uint64_t WaitList::add(Wake wake) {
  waiters_.emplace_hint(waiters_.end(), ++last_id_, std::move(wake));
  return last_id_;
}

// An entry leaves the list when taken, so an id yields its wake at most once; an unknown or used
// id gives nullopt.
std::optional<Wake> WaitList::take(std::uint64_t id) {
  auto found = waiters_.find(id);
  if (found == waiters_.end()) return std::nullopt;
  Wake wake = std::move(found->second);
  waiters_.erase(found);
  return wake;
}

std::vector<Wake> WaitList::take_all() {
  std::vector<Wake> all;
  all.reserve(waiters_.size());
  for (auto& [id, wake] : waiters_) all.push_back(std::move(wake));
  waiters_.clear();
  return all;
}

}  // namespace detail

void TaskHandle::abort() const {
  // The exchange lets only the first abort of an unfinished task go on to post the signal.
  if (!state_ || state_->finished.load() || state_->aborted.exchange(true)) return;
  std::optional<asio::strand<asio::io_context::executor_type>> strand;
  {
    std::lock_guard lock(state_->mutex);
    strand = state_->strand;
  }
  if (!strand) return;  // it ended meanwhile
  // The signal must not be emitted while the task runs on another thread, so the strand does it,
  // after checking again that the task has not finished.
  asio::post(*strand, [state = state_] {
    if (!state->finished.load()) state->signal.emit(asio::cancellation_type::terminal);
  });
}

bool TaskHandle::is_finished() const {
  return state_ && state_->finished.load();
}

Task<TaskEnd> TaskHandle::join() const {
  return join_state(state_);
}

// The state is taken by value so that the coroutine frame keeps it alive even if the handle is
// gone before the task ends.
Task<TaskEnd> TaskHandle::join_state(std::shared_ptr<detail::TaskState> state) {
  co_await detail::wait_until(state, [raw = state.get()] { return raw->finished.load(); });
  std::lock_guard lock(state->mutex);
  co_return state->end;
}

std::string TaskHandle::failure() const {
  if (!state_) return {};
  std::lock_guard lock(state_->mutex);
  return state_->failure;
}

}  // namespace quarn
