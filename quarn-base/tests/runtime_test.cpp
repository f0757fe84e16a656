#include "quarn/base/runtime.hpp"

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/channel.hpp"

namespace quarn {
namespace {

using namespace std::chrono_literals;

// Records that it was destroyed, as RAII state of a task would.
struct Guard {
  std::atomic<int>* released;
  explicit Guard(std::atomic<int>& counter) : released(&counter) {}
  ~Guard() { ++*released; }
};

class ManualRuntime : public ::testing::Test {
 protected:
  std::shared_ptr<VirtualClock> clock = VirtualClock::create(1'000'000);
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 2, .clock = clock}};
};

TEST_F(ManualRuntime, TaskRunsOnlyWhenTheRuntimeRuns) {
  bool ran = false;
  TaskHandle handle = runtime.spawn([&]() -> Task<void> {
    ran = true;
    co_return;
  });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(handle.is_finished());
  runtime.run_until_idle();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(runtime.live_tasks(), 0u);
}

TEST_F(ManualRuntime, AbortDuringSleepRunsGuardsAndStopsTheTask) {
  std::atomic<int> released = 0;
  auto [tx, rx] = channel<std::string>();
  TaskHandle handle = runtime.spawn([&, tx = tx]() -> Task<void> {
    Guard guard(released);
    tx.send("before");
    co_await runtime.clock().sleep(300s);
    tx.send("after");
  });
  runtime.run_until_idle();
  handle.abort();
  runtime.advance(600s);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(rx.try_recv(), "before");
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

}  // namespace
}  // namespace quarn
