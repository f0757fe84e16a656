#pragma once
// Time as the platform threads and blocking jobs see it: a monotonic reading
// and a blocking sleep. The readers' pauses (a retry's 120 ms, the clipboard's
// 10 ms polls) and their deadlines go through it, so that tests run them on a
// virtual clock in no time.

#include <chrono>
#include <memory>

namespace quarn::input {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;

class BlockingClock {
 public:
  virtual ~BlockingClock() = default;
  virtual MonotonicTime now() const = 0;
  // Blocks the calling thread for `duration` (returns at once when it is not positive).
  virtual void sleep_for(Duration duration) = 0;
};

// The system's steady clock; one shared instance.
std::shared_ptr<BlockingClock> system_blocking_clock();

}  // namespace quarn::input
