/*
 * Checks the system clock against the standard clocks and the virtual clock against exact times.
 * The virtual tests run tasks on the test's own thread: run_until_idle lets sleeps register their
 * deadlines, and advance then moves time and wakes the sleepers. Wall time is derived from the
 * same virtual time, so moving the clock moves both.
 */
#include "quarn/base/clock.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/channel.hpp"
#include "quarn/base/runtime.hpp"

namespace quarn {
namespace {

using namespace std::chrono_literals;

TEST(SystemClock, ReadsTheSystemClocks) {
  SystemClock clock;
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  // Read between two direct readings of the same source, so it must lie within them whatever the
  // speed of the machine.
  std::int64_t now = clock.now_unix_millis();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  MonotonicTime first = clock.monotonic();
  EXPECT_LE(first, clock.monotonic());
}

TEST(SystemClock, SleepsOnARealRuntimeAndAZeroSleepStillReturns) {
  Runtime runtime{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1, .clock = {}}};
  auto [tx, rx] = channel<Duration>();
  runtime.spawn([&runtime, tx = tx]() -> Task<void> {
    MonotonicTime start = runtime.clock().monotonic();
    co_await runtime.clock().sleep(0s);
    // A negative duration must count as already over, not as a huge or an endless wait.
    co_await runtime.clock().sleep(-5s);
    co_await runtime.clock().sleep(5ms);
    tx.send(runtime.clock().monotonic() - start);
  });
  // With the test's own sender gone, a task that ended without sending would close the channel,
  // and the receive would give nullopt instead of hanging.
  tx = Sender<Duration>();
  auto slept = rx.recv_blocking();
  ASSERT_TRUE(slept.has_value());
  // Only a lower bound is checked, since a busy machine may sleep longer.
  EXPECT_GE(*slept, 5ms);
}

struct WallCase {
  std::string name;
  std::int64_t start_unix_millis;
  Duration elapsed;
  std::int64_t expected;
};

class VirtualWallTime : public ::testing::TestWithParam<WallCase> {};

TEST_P(VirtualWallTime, FollowsTheVirtualTimeAndIsNeverBefore1970) {
  auto clock = VirtualClock::create(GetParam().start_unix_millis);
  // The wall time is the start plus the elapsed time, cut to whole milliseconds and held at 0 or
  // above: -5000 + 2000 = -3000 reads 0, -5000 + 6000 reads 1000, and 1500 us reads 1.
  clock->advance_to(MonotonicTime{} + GetParam().elapsed);
  EXPECT_EQ(clock->now_unix_millis(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Times, VirtualWallTime,
    ::testing::Values(WallCase{"at_start", 1'700'000'000'000, 0s, 1'700'000'000'000},
                      WallCase{"after_300_s", 1'700'000'000'000, 300s, 1'700'000'300'000},
                      WallCase{"sub_millisecond_is_cut", 0, 1500us, 1},
                      WallCase{"before_1970_reads_0", -5'000, 2s, 0},
                      WallCase{"crossing_1970", -5'000, 6s, 1'000}),
    [](const auto& info) { return info.param.name; });

class VirtualSleeps : public ::testing::Test {
 protected:
  std::shared_ptr<VirtualClock> clock = VirtualClock::create();
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 1, .clock = clock}};
  std::vector<std::string> woke;

  // Starts a task that notes its name on waking, so that the vector records the order of the
  // wake-ups.
  void sleeper(std::string name, Duration duration) {
    runtime.spawn([this, name, duration]() -> Task<void> {
      co_await runtime.clock().sleep(duration);
      woke.push_back(name);
    });
  }
};

TEST_F(VirtualSleeps, TimeMovesOnlyWhenTheTestMovesIt) {
  sleeper("300 s", 300s);
  // The sleep sets its deadline when the task first runs, so there is none to query before this.
  runtime.run_until_idle();
  EXPECT_EQ(clock->monotonic(), MonotonicTime{});
  EXPECT_EQ(clock->next_deadline(), MonotonicTime{} + 300s);
  // One millisecond short of 300 s; the next step reaches the deadline exactly, which must be
  // enough to wake.
  runtime.advance(299'999ms);
  EXPECT_TRUE(woke.empty());
  runtime.advance(1ms);
  EXPECT_EQ(woke, (std::vector<std::string>{"300 s"}));
  EXPECT_EQ(clock->monotonic(), MonotonicTime{} + 300s);
}

TEST_F(VirtualSleeps, WakeInDeadlineOrderAndTiesInStartOrder) {
  // Started out of deadline order, so that the expected list cannot come from start order alone;
  // only the two at 2 s rely on it.
  sleeper("c at 3 s", 3s);
  sleeper("a at 1 s", 1s);
  sleeper("b1 at 2 s", 2s);
  sleeper("b2 at 2 s", 2s);
  runtime.run_until_idle();
  runtime.advance(10s);
  EXPECT_EQ(woke, (std::vector<std::string>{"a at 1 s", "b1 at 2 s", "b2 at 2 s", "c at 3 s"}));
}

TEST_F(VirtualSleeps, AdvanceToNeverGoesBack) {
  clock->advance_to(MonotonicTime{} + 10s);
  clock->advance_to(MonotonicTime{} + 5s);
  EXPECT_EQ(clock->monotonic(), MonotonicTime{} + 10s);
}

}  // namespace
}  // namespace quarn
