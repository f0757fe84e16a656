// Token-store calls bounded by a time-out, against a store that hangs until
// the test releases it. The runtime has real threads and a virtual clock:
// the time-out passes only when the test moves the clock.
#include "quarn/core/token_calls.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/core/testing/stalled_token_store.hpp"

namespace quarn::core {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

constexpr std::string_view kNoAnswer = "the keyring did not answer";

class TokenCallsTest : public ::testing::Test {
 protected:
  // A held call blocks a pool thread; it must end before the runtime does.
  ~TokenCallsTest() override { store->release(); }

  // Starts `make()`'s task and gives its result to come.
  template <typename Make, typename T = typename std::invoke_result_t<Make&>::value_type>
  std::future<T> start(Make make) {
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> future = promise->get_future();
    runtime.spawn([promise, make = std::move(make)]() mutable -> Task<void> {
      auto task = make();
      promise->set_value(co_await std::move(task));
    });
    return future;
  }

  // Moves the clock on by the time-out until every future is ready.
  template <typename... Futures>
  void time_out(Futures&... futures) {
    for (int round = 0; round < 20'000; ++round) {
      if ((... && (futures.wait_for(0s) == std::future_status::ready))) return;
      clock->advance_to(clock->monotonic() + kTimeout);
      std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the calls never ended";
  }

  // Retries until the store answers again (the lane has seen the hung call return).
  Result<std::optional<std::string>, TokenStoreError> read_once_answering() {
    for (int round = 0; round < 20'000; ++round) {
      auto read = start([this] { return calls.read(); }).get();
      if (read) return read;
      std::this_thread::sleep_for(1ms);
    }
    return fail(TokenStoreError("still not answering"));
  }

  static constexpr Duration kTimeout = 5s;
  std::shared_ptr<VirtualClock> clock = VirtualClock::create();
  std::shared_ptr<testing::StalledTokenStore> store =
      std::make_shared<testing::StalledTokenStore>("old");
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 4, .clock = clock}};
  TokenCalls calls{runtime, store, kTimeout};
};

TEST_F(TokenCallsTest, AnsweredCallsGiveTheStoresResults) {
  auto memory = std::make_shared<testing::MemoryTokenStore>();
  TokenCalls fast(runtime, memory, kTimeout);
  EXPECT_TRUE(start([&] { return fast.write("t-1"); }).get());
  EXPECT_EQ(start([&] { return fast.read(); }).get().value(), "t-1");
  EXPECT_EQ(fast.read_blocking().value(), "t-1");
  EXPECT_TRUE(start([&] { return fast.delete_(); }).get());
  EXPECT_EQ(fast.read_blocking().value(), std::nullopt);
}

TEST_F(TokenCallsTest, ACallThatDoesNotAnswerFailsAndTheNextFailAtOnce) {
  store->hold();
  auto hung = start([this] { return calls.read(); });
  ASSERT_TRUE(store->wait_for_blocked(1));
  time_out(hung);
  EXPECT_EQ(hung.get().error().display(), kNoAnswer);

  // While it still hangs, calls fail without queueing behind it.
  EXPECT_EQ(start([this] { return calls.write("t"); }).get().error().display(), kNoAnswer);
  EXPECT_EQ(calls.read_blocking().error().display(), kNoAnswer);
  EXPECT_THAT(store->calls(), ElementsAre("read"));

  // Once it returns, the store is used again.
  store->release();
  EXPECT_EQ(read_once_answering().value(), "old");
}

TEST_F(TokenCallsTest, AWriteGivenUpWhileItRanIsTakenBack) {
  store->hold();
  auto write = start([this] { return calls.write("new"); });
  ASSERT_TRUE(store->wait_for_blocked(1));
  time_out(write);
  EXPECT_EQ(write.get().error().display(), kNoAnswer);
  store->release();
  EXPECT_EQ(read_once_answering().value(), "old");
  EXPECT_THAT(store->calls(), ElementsAre("read", "write new", "write old", "read"));

  // With nothing stored before, the late token is removed.
  ASSERT_TRUE(start([this] { return calls.delete_(); }).get());
  store->hold();
  auto second = start([this] { return calls.write("newer"); });
  ASSERT_TRUE(store->wait_for_blocked(1));
  time_out(second);
  store->release();
  EXPECT_EQ(read_once_answering().value(), std::nullopt);
  EXPECT_EQ(store->stored(), std::nullopt);
}

TEST_F(TokenCallsTest, CallsGivenUpBeforeTheyStartedDoNotRunButARemovalDoes) {
  store->hold();
  auto first = start([this] { return calls.read(); });
  ASSERT_TRUE(store->wait_for_blocked(1));
  auto write = start([this] { return calls.write("new"); });
  auto removal = start([this] { return calls.delete_(); });
  for (int round = 0; round < 20'000 && calls.queued() < 2; ++round)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(calls.queued(), 2u);
  time_out(first, write, removal);
  EXPECT_EQ(write.get().error().display(), kNoAnswer);
  EXPECT_EQ(removal.get().error().display(), kNoAnswer);
  store->release();
  EXPECT_EQ(read_once_answering().value(), std::nullopt);
  EXPECT_THAT(store->calls(), ElementsAre("read", "delete", "read"));
}

TEST_F(TokenCallsTest, AWaiterThatIsAbortedGivesItsWriteUp) {
  store->hold();
  TaskHandle writer = runtime.spawn([this]() -> Task<void> {
    auto write = calls.write("new");
    co_await std::move(write);
  });
  ASSERT_TRUE(store->wait_for_blocked(1));
  writer.abort();
  auto ended = start([&] { return writer.join(); });
  EXPECT_EQ(ended.get(), TaskEnd::aborted);
  store->release();
  // An aborted waiter is no time-out: the store was never counted as hung.
  EXPECT_EQ(start([this] { return calls.read(); }).get().value(), "old");
  EXPECT_EQ(store->stored(), "old");
}

TEST_F(TokenCallsTest, TheBlockingReadWaitsNoLongerThanTheTimeOut) {
  TokenCalls quick(runtime, store, 50ms);  // the blocking read waits on the real clock
  store->hold();
  EXPECT_EQ(quick.read_blocking().error().display(), kNoAnswer);
}

}  // namespace
}  // namespace quarn::core
