#pragma once
// Watch channels: one current value with a version, for many readers.
//
// `watch_channel<T>(initial)` gives the one `WatchSender<T>` and a first
// `WatchReceiver<T>`.
// - `send` replaces the value, bumps the version by one and wakes every
//   receiver waiting in `changed()`; `send_modify` edits it in place (same
//   effect). The sender can read the value too.
// - A receiver remembers the version it has seen. `subscribe()` (on either
//   end) makes a receiver that has seen the current value. `changed()` (in a
//   task) returns true as soon as a newer version exists and marks it seen;
//   it returns false when the sender is gone and nothing newer is left:
//   "closed". Copies of a receiver remember independently.
//
// Every member may be used from any thread; values are copied out under the
// channel's lock, which is held only for that copy.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <utility>

#include "quarn/base/task.hpp"

namespace quarn {

template <typename T>
class WatchSender;
template <typename T>
class WatchReceiver;
template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial);

namespace detail {

template <typename T>
struct WatchState : WaitSite {
  explicit WatchState(T initial) : value(std::move(initial)) {}
  T value;
  std::uint64_t version = 0;
  bool closed = false;
};

}  // namespace detail

template <typename T>
class WatchReceiver {
 public:
  T value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  // Copies the value and counts it as seen.
  T value_and_mark_seen() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  void mark_seen() {
    std::lock_guard lock(state_->mutex);
    seen_ = state_->version;
  }

  bool has_changed() const {
    std::lock_guard lock(state_->mutex);
    return state_->version != seen_;
  }

  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
  }

  // true: a newer value exists (now seen); false: closed.
  Task<bool> changed() {
    auto state = state_;
    std::uint64_t seen = seen_;
    co_await detail::wait_until(
        state, [raw = state.get(), seen] { return raw->version != seen || raw->closed; });
    std::lock_guard lock(state->mutex);
    if (state->version == seen) co_return false;
    seen_ = state->version;
    co_return true;
  }

  WatchReceiver subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver(state_, state_->version);
  }

 private:
  friend class WatchSender<T>;
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel<T>(T initial);
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_;
};

template <typename T>
class WatchSender {
 public:
  WatchSender(WatchSender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  WatchSender& operator=(WatchSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~WatchSender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
    }
    detail::wake_all(*state_);
  }

  void send(T value) {
    send_modify([&value](T& current) { current = std::move(value); });
  }

  // Runs `edit(T&)` on the value under the lock, then publishes it.
  template <typename Edit>
  void send_modify(Edit edit) {
    {
      std::lock_guard lock(state_->mutex);
      edit(state_->value);
      ++state_->version;
    }
    detail::wake_all(*state_);
  }

  T value() const {
    std::lock_guard lock(state_->mutex);
    return state_->value;
  }

  WatchReceiver<T> subscribe() const {
    std::lock_guard lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

 private:
  friend std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel<T>(T initial);
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::WatchState<T>> state_;
};

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> watch_channel(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace quarn
