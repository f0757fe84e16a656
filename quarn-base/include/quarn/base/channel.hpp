#pragma once
// Channels between tasks and threads.
//
// `channel<T>()`: an unbounded multi-producer, single-consumer queue.
// - `Sender<T>` is copyable; every copy is a sender. `send` never blocks; it
//   returns false, and drops the value, once the receiver is gone. A send
//   that has begun holds the channel to its end, so it finishes safely even
//   when the receiver and every sender go meanwhile.
// - `Receiver<T>` (move-only) takes values in the order they were sent.
//   `recv()` (in a task) gives std::nullopt once every sender is gone and the
//   queue is empty: "closed". Dropping the receiver drops what is queued.
//
// `reply_channel<T>()`: a one-slot channel for one answer.
// - `ReplySender<T>::send` delivers the value (once); dropping the sender
//   without sending is seen by the receiver as std::nullopt.
//
// Every end may be used from any thread. Tasks wait with `recv()` (an
// abortable suspension point that never loses a value when it is aborted or
// loses a `||` race); plain threads (platform threads, blocking jobs) wait
// with `recv_blocking()`, which must never run on a worker.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "quarn/base/task.hpp"

namespace quarn {

template <typename T>
class Sender;
template <typename T>
class Receiver;
template <typename T>
class ReplySender;
template <typename T>
class ReplyReceiver;
template <typename T>
std::pair<Sender<T>, Receiver<T>> channel();
template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel();

namespace detail {

template <typename T>
struct ChannelState : WaitSite {
  std::condition_variable changed;  // for recv_blocking
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;

  bool ready() const { return !queue.empty() || senders == 0; }
  std::optional<T> pop() {
    if (queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(queue.front()));
    queue.pop_front();
    return value;
  }
};

// A pause that tests place inside every send, between queueing the value and
// waking the receiver, to widen the race of a release that does not wait for
// its senders (quarn/base/testing/send_pause.hpp). Empty otherwise: one load.
inline std::atomic<void (*)()> pause_in_send{nullptr};

inline void test_pause_in_send() {
  if (auto pause = pause_in_send.load(std::memory_order_acquire)) pause();
}

template <typename Site>
void notify(Site& site) {
  site.changed.notify_all();
  wake_all(site);
}

}  // namespace detail

template <typename T>
class Sender {
 public:
  // An empty sender: sends nothing.
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Queues `value` unless the receiver is gone; never blocks.
  bool send(T value) const {
    // A reference of its own for the whole send, and nothing of this sender
    // after this line: every end, this one too, may go while it is inside.
    const std::shared_ptr<detail::ChannelState<T>> state = state_;
    if (!state) return false;
    {
      std::lock_guard lock(state->mutex);
      if (!state->receiver_alive) return false;
      state->queue.push_back(std::move(value));
    }
    detail::test_pause_in_send();
    detail::notify(*state);
    return true;
  }

  // The receiver is gone (or this sender is empty).
  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {
    attach();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    bool closed;
    {
      std::lock_guard lock(state_->mutex);
      closed = --state_->senders == 0;
    }
    if (closed) detail::notify(*state_);
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Receiver() {
    if (!state_) return;
    std::deque<T> dropped;  // destroyed outside the lock
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->queue);
  }

  // The next value, or std::nullopt once the channel is closed.
  Task<std::optional<T>> recv() { return recv_from(state_); }

  // A value already queued, without waiting.
  std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    return state_->pop();
  }

  // Blocks the calling thread until a value arrives or the channel closes.
  std::optional<T> recv_blocking() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->ready(); });
    return state_->pop();
  }

  // As recv_blocking, waiting at most `wait`: std::nullopt also when
  // nothing came in time (is_closed tells the two apart).
  template <typename Rep, typename Period>
  std::optional<T> recv_blocking_for(std::chrono::duration<Rep, Period> wait) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, wait, [this] { return state_->ready(); });
    return state_->pop();
  }

  // Every sender is gone and nothing is queued.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->queue.empty();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // By value: the receiver may be a temporary gone before the coroutine runs.
  static Task<std::optional<T>> recv_from(std::shared_ptr<detail::ChannelState<T>> state) {
    co_await detail::wait_until(state, [raw = state.get()] { return raw->ready(); });
    std::lock_guard lock(state->mutex);
    co_return state->pop();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

namespace detail {

template <typename T>
struct ReplyState : WaitSite {
  std::condition_variable changed;
  std::optional<T> value;
  bool sender_gone = false;
  bool receiver_gone = false;

  bool ready() const { return value.has_value() || sender_gone; }
};

}  // namespace detail

template <typename T>
class ReplySender {
 public:
  ReplySender() = default;
  ReplySender(ReplySender&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}
  ReplySender& operator=(ReplySender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ReplySender() { release(); }

  // Delivers the answer; false when the receiver is gone (the value is
  // dropped) or this sender was used already.
  bool send(T value) {
    auto state = std::exchange(state_, nullptr);
    if (!state) return false;
    bool delivered;
    {
      std::lock_guard lock(state->mutex);
      delivered = !state->receiver_gone;
      if (delivered) state->value.emplace(std::move(value));
      state->sender_gone = true;
    }
    detail::notify(*state);
    return delivered;
  }

  bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  template <typename U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
  explicit ReplySender(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}
  void release() {
    auto state = std::exchange(state_, nullptr);
    if (!state) return;
    {
      std::lock_guard lock(state->mutex);
      state->sender_gone = true;
    }
    detail::notify(*state);
  }
  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <typename T>
class ReplyReceiver {
 public:
  ReplyReceiver() = default;
  ReplyReceiver(ReplyReceiver&&) noexcept = default;
  ReplyReceiver& operator=(ReplyReceiver other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ReplyReceiver() {
    if (!state_) return;
    std::optional<T> dropped;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    dropped.swap(state_->value);
  }

  // The answer, or std::nullopt when the sender was dropped without one.
  Task<std::optional<T>> recv() { return recv_from(state_); }

  std::optional<T> recv_blocking() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [this] { return state_->ready(); });
    return std::exchange(state_->value, std::nullopt);
  }

 private:
  template <typename U>
  friend std::pair<ReplySender<U>, ReplyReceiver<U>> reply_channel();
  explicit ReplyReceiver(std::shared_ptr<detail::ReplyState<T>> state) : state_(std::move(state)) {}

  static Task<std::optional<T>> recv_from(std::shared_ptr<detail::ReplyState<T>> state) {
    co_await detail::wait_until(state, [raw = state.get()] { return raw->ready(); });
    std::lock_guard lock(state->mutex);
    co_return std::exchange(state->value, std::nullopt);
  }

  std::shared_ptr<detail::ReplyState<T>> state_;
};

template <typename T>
std::pair<ReplySender<T>, ReplyReceiver<T>> reply_channel() {
  auto state = std::make_shared<detail::ReplyState<T>>();
  return {ReplySender<T>(state), ReplyReceiver<T>(state)};
}

}  // namespace quarn
