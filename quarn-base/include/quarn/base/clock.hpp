#pragma once
// Time for the whole program: one `Clock` interface, two clocks.
//
// - `now_unix_millis()`: wall time in whole milliseconds since 1970-01-01 UTC;
//   a time before 1970 reads as 0. It may jump (the user sets the clock).
// - `monotonic()`: a time point that never goes back, for measuring waits.
// - `sleep(d)`: a task waits `d` (an abortable suspension point; a zero or
//   negative `d` still yields to the runtime once).
//
// `SystemClock` reads the system's clocks and sleeps on Asio timers.
// `VirtualClock` is for tests: its time moves only when the test says so
// (`advance_to`, usually through `Runtime::advance`), and a sleep wakes when
// the virtual time reaches its deadline, in deadline order, ties in the order
// the sleeps began. All members of both clocks are safe from any thread.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "quarn/base/task.hpp"

namespace quarn {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t now_unix_millis() const = 0;
  virtual MonotonicTime monotonic() const = 0;
  virtual Task<void> sleep(Duration duration) = 0;
};

class SystemClock final : public Clock {
 public:
  std::int64_t now_unix_millis() const override;
  MonotonicTime monotonic() const override;
  Task<void> sleep(Duration duration) override;
};

class VirtualClock final : public Clock {
 public:
  // Starts at the given wall time, monotonic time at its epoch.
  static std::shared_ptr<VirtualClock> create(std::int64_t start_unix_millis = 0);

  std::int64_t now_unix_millis() const override;
  MonotonicTime monotonic() const override;
  Task<void> sleep(Duration duration) override;

  // The earliest deadline of a sleep still waiting, if any.
  std::optional<MonotonicTime> next_deadline() const;
  // Moves time to `when` (never backwards) and wakes every sleep due by then.
  // Woken tasks run when their runtime runs; see `Runtime::advance`, which
  // steps through the deadlines one by one.
  void advance_to(MonotonicTime when);

 private:
  explicit VirtualClock(std::int64_t start_unix_millis) : start_unix_millis_(start_unix_millis) {}

  struct Site : detail::WaitSite {
    MonotonicTime now{};
    // (deadline, waiter id): ids grow, so ties wake in the order the sleeps began
    std::set<std::pair<MonotonicTime, std::uint64_t>> deadlines;
  };

  std::int64_t start_unix_millis_;
  std::shared_ptr<Site> site_ = std::make_shared<Site>();
};

}  // namespace quarn
