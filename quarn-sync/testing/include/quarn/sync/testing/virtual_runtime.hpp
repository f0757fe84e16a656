#pragma once
// A runtime on a virtual clock without worker threads: tasks run only when
// the test runs them, and time moves only when the test moves it.

#include <memory>
#include <utility>

#include "quarn/base/clock.hpp"
#include "quarn/base/runtime.hpp"

namespace quarn::sync::testing {

inline constexpr std::int64_t kStartMillis = 1'750'000'000'000;

class VirtualRuntime {
 public:
  VirtualRuntime() : clock_(VirtualClock::create(kStartMillis)) {
    RuntimeOptions options;
    options.worker_threads = 0;
    options.blocking_threads = 2;
    options.clock = clock_;
    runtime_ = std::make_unique<Runtime>(std::move(options));
  }

  Runtime& runtime() { return *runtime_; }
  const std::shared_ptr<VirtualClock>& clock() const { return clock_; }
  // Milliseconds since the start, on the wall clock.
  std::int64_t elapsed() const { return clock_->now_unix_millis() - kStartMillis; }
  std::int64_t now() const { return clock_->now_unix_millis(); }

  void idle() { runtime_->run_until_idle(); }
  void advance(Duration duration) { runtime_->advance(duration); }
  // Runs a task to its end; the test must make sure it can end without time moving.
  template <typename Make>
  void spawn(Make make) {
    runtime_->spawn(std::move(make));
  }
  // Aborts every task and waits for them: call before the objects the tasks use go.
  void shut_down() { runtime_.reset(); }

 private:
  std::shared_ptr<VirtualClock> clock_;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace quarn::sync::testing
