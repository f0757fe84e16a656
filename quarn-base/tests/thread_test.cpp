/*
 * Starts named threads and checks their name as the system holds it, their stack size, who joins
 * them and what a failed start reports. Thread::start returns either a Thread or an error, so the
 * tests assert on it before using the object. Where a body runs, it writes to variables captured
 * by reference, and the test reads them only after a join, explicit or through the destructor, has
 * ended it.
 */
#include "quarn/base/thread.hpp"

#include <pthread.h>

#include <atomic>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace quarn {
namespace {

struct NameCase {
  std::string name;
  std::string os_name;
};

class OsThreadName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OsThreadName, IsTheNameCutTo15BytesOnACharacterBoundary) {
  EXPECT_EQ(Thread::os_thread_name(GetParam().name), GetParam().os_name);
}

INSTANTIATE_TEST_SUITE_P(
    Names, OsThreadName,
    ::testing::Values(NameCase{"quarn-uia", "quarn-uia"},
                      NameCase{"quarn-spelling", "quarn-spelling"},
                      NameCase{"123456789012345", "123456789012345"},
                      NameCase{"quarn-input-hook", "quarn-input-hoo"},
                      // "é" is two bytes at offsets 14 and 15: it is left out whole.
                      NameCase{"quarn-abcdefgh\xC3\xA9", "quarn-abcdefgh"}, NameCase{"", ""}));

TEST(Thread, RunsTheBodyUnderItsNameAndJoinsOnDestruction) {
  std::string seen_name;
  std::atomic<bool> ran = false;
  {
    auto thread = Thread::start({.name = "quarn-input-hook"}, [&] {
      seen_name = Thread::current_os_name();
      ran = true;
    });
    ASSERT_TRUE(thread.has_value()) << thread.error().display();
    EXPECT_EQ(thread->name(), "quarn-input-hook");
    EXPECT_TRUE(thread->joinable());
  }
  EXPECT_TRUE(ran);
  EXPECT_EQ(seen_name, "quarn-input-hoo");
}

TEST(Thread, GetsTheStackSizeItAskedFor) {
  constexpr std::size_t kEightMiB = 8 * 1024 * 1024;
  std::size_t stack_size = 0;
  auto thread = Thread::start({.name = "quarn-start-up", .stack_size = kEightMiB}, [&] {
    // The attributes are read inside the body because they describe the calling thread; the join
    // below must come before stack_size is read.
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(thread.has_value()) << thread.error().display();
  thread->join();
  EXPECT_FALSE(thread->joinable());
  EXPECT_GE(stack_size, kEightMiB);
}

TEST(Thread, ReportsAThreadThatCannotStart) {
  bool ran = false;
  // Half of the address range can't be given to one stack, so the start fails.
  auto thread = Thread::start(
      {.name = "quarn-huge", .stack_size = std::numeric_limits<std::size_t>::max() / 2},
      [&] { ran = true; });
  ASSERT_FALSE(thread.has_value());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(thread.error().display().starts_with("could not start the thread quarn-huge: "))
      << thread.error().display();
}

TEST(Thread, MovedThreadIsJoinedByItsNewOwner) {
  std::atomic<int> runs = 0;
  Thread kept;
  {
    auto started = Thread::start({.name = "quarn-moved"}, [&] { ++runs; });
    ASSERT_TRUE(started.has_value());
    // Leaves `started` without a thread, so its destruction at the end of the block must not join
    // or stop the one now in `kept`.
    kept = std::move(*started);
  }
  EXPECT_TRUE(kept.joinable());
  kept.join();
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace quarn
