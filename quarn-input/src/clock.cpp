#include "quarn/input/clock.hpp"

#include <thread>

namespace quarn::input {
namespace {

class SystemBlockingClock final : public BlockingClock {
 public:
  MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override {
    if (duration > Duration::zero()) std::this_thread::sleep_for(duration);
  }
};

}  // namespace

std::shared_ptr<BlockingClock> system_blocking_clock() {
  static const auto clock = std::make_shared<SystemBlockingClock>();
  return clock;
}

}  // namespace quarn::input
