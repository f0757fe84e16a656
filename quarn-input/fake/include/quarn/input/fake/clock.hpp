#pragma once
// A blocking clock for tests: time moves only when someone sleeps on it or
// the test advances it, so pauses and deadlines cost no real time.

#include <mutex>

#include "quarn/input/clock.hpp"

namespace quarn::input::fake {

class ManualClock final : public BlockingClock {
 public:
  MonotonicTime now() const override;
  // Moves time forward by `duration` at once and counts it as slept.
  void sleep_for(Duration duration) override;

  void advance(Duration duration);
  // The sum of every sleep so far.
  Duration slept() const;

 private:
  mutable std::mutex mutex_;
  MonotonicTime now_{};
  Duration slept_{};
};

}  // namespace quarn::input::fake
