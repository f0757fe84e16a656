#pragma once
// A gate for tests of races: threads that `pass` a closed gate wait there
// until the test opens it; the test can wait until a number of threads have
// arrived. Open at start.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quarn::media::fake {

class Gate {
 public:
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  // Waits while the gate is closed.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // Waits until `count` threads have come to `pass` since the start; false
  // after `limit`.
  bool wait_for_arrivals(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return arrived_ >= count; });
  }
  std::size_t arrivals() const {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = true;
  std::size_t arrived_ = 0;
};

}  // namespace quarn::media::fake
