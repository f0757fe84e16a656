#include "quarn/input/fake/clock.hpp"

namespace quarn::input::fake {

MonotonicTime ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::sleep_for(Duration duration) {
  if (duration <= Duration::zero()) return;
  std::lock_guard lock(mutex_);
  now_ += duration;
  slept_ += duration;
}

void ManualClock::advance(Duration duration) {
  if (duration <= Duration::zero()) return;
  std::lock_guard lock(mutex_);
  now_ += duration;
}

Duration ManualClock::slept() const {
  std::lock_guard lock(mutex_);
  return slept_;
}

}  // namespace quarn::input::fake
