#include "memory_upkeep.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quarn/app/model/state.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using testing::AppFixture;

// The upkeep only watches the state: its rounds take and give back a hold on
// it, never one more, so the program's state lives as long as the program.
TEST(MemoryUpkeep, EveryRoundGivesBackExactlyTheHoldItTook) {
  AppFixture app;
  const long owners = app.state.use_count();
  start_memory_upkeep(app.state);
  for (int round = 0; round < 5; ++round) {
    app.runtime.advance(kUpkeepInterval);
    // The blocking thread lets go of its job just after handing back its result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.state.use_count() > owners && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ASSERT_EQ(app.state.use_count(), owners) << "after round " << round + 1;
  }
}

}  // namespace
}  // namespace quarn::app
