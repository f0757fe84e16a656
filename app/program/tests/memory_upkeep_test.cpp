#include "memory_upkeep.hpp"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/media/fake/ocr.hpp"
#include "quarn/media/ocr.hpp"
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

// Idle engines go, except those a tap reads with first (the first
// recognition language and the reading languages', as the settings stand),
// whichever engine was used last.
TEST(MemoryUpkeep, ReleasesIdleEnginesButThoseTheFirstTapReadsWith) {
  struct Case {
    std::vector<std::string> reading_languages;
    std::size_t kept;
  };
  const Case cases[] = {{{"en"}, 1}, {{"en", "ru"}, 2}};
  for (const Case& c : cases) {
    AppFixture app;
    auto recognizer = std::make_shared<media::fake::FakeRecognizer>(
        std::vector<std::string>{"en", "ru", "zh-Hans"});
    std::chrono::steady_clock::time_point now{};
    auto platform = std::make_shared<PlatformLayer>();
    platform->ocr_engines =
        std::make_shared<media::OcrEngineCache>(recognizer, [&now] { return now; });
    platform->ocr_language_cache = recognizer->installed;
    app.state->platform = platform;
    app.state->settings.reading_languages = c.reading_languages;
    for (const char* tag : {"en", "ru", "zh-Hans"}) {  // zh-Hans last
      ASSERT_TRUE(platform->ocr_engines->engine_for(tag).has_value()) << tag;
    }
    now += kEngineIdleLimit + std::chrono::minutes(1);
    EXPECT_EQ(give_back_memory(*app.state), 3 - c.kept);
    EXPECT_EQ(platform->ocr_engines->size(), c.kept);
    const int made = recognizer->engines_created();
    ASSERT_TRUE(platform->ocr_engines->engine_for("en").has_value());
    EXPECT_EQ(recognizer->engines_created(), made) << "the first language's engine was made anew";
  }
}

#if defined(__GLIBC__)
// The allocator's heaps, as its own report lists them.
std::size_t heap_count() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* report = open_memstream(&text, &size);
  malloc_info(0, report);
  std::fclose(report);
  std::size_t count = 0;
  for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos;
       ++count) {
    rest.remove_prefix(rest.find("<heap nr=") + 1);
  }
  std::free(text);
  return count;
}

// Threads that allocate side by side share the few heaps instead of each
// making one of its own.
TEST(MemoryUpkeep, ThreadsShareAFewHeaps) {
  limit_heap_arenas();
  const std::size_t before = heap_count();
  constexpr int kThreads = 8;
  std::latch allocated(kThreads);
  std::latch counted(1);
  std::vector<std::jthread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      std::vector<char> block(64 * 1024, 'x');
      allocated.count_down();
      counted.wait();
    });
  }
  allocated.wait();
  const std::size_t during = heap_count();
  counted.count_down();
  EXPECT_LE(during, std::max<std::size_t>(before, 2));
}
#endif

}  // namespace
}  // namespace quarn::app
