// The text under the pointer through the platform fakes: a word that UI
// Automation answers (through the real UI Automation thread), and the
// recognition fallback (capture, doubling, the fake engine's reading,
// reassembly, the word and sentence under the pointer).
#include <benchmark/benchmark.h>

#include <chrono>

#include "quarn/app/flow/trigger/pointer_text.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/fake_platform.hpp"

namespace quarn::app {
namespace {

const CaptureRequest kRequest{{"en-US"}, {"en"}, {"de", "zh-Hans"}};

void BM_WordFromUiAutomation(benchmark::State& state) {
  testing::FakePlatform fake;
  auto& editor = fake.input.automation->add_element(
      {.bounds = core::ScreenRect{0, 0, 800, 600}, .process_id = 42});
  editor.set_document(input::fake::FakeDocument(
      "The quick brown fox jumps over the lazy dog. It keeps on running into the forest.",
      {.left = 10, .top = 10}));
  const auto where = *editor.document()->centre_of("lazy");
  auto platform = fake.start();
  const core::Settings settings;
  for (auto _ : state) {
    auto outcome = read_text_under_pointer(*platform, settings, kRequest, where.x, where.y);
    if (outcome.kind != CaptureOutcome::Kind::Acquired) state.SkipWithError("not acquired");
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_WordFromUiAutomation)->Unit(benchmark::kMicrosecond);

// The time inside the engine (here the fake's reading of the screen's words)
// is left out: each iteration counts the rest of the path only.
void BM_WordFromRecognition(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  testing::FakePlatform fake;
  fake.screen->add_line("The quick brown fox jumps over the lazy dog.", 100, 500);
  fake.screen->add_line("It keeps on running into the forest.", 100, 525);
  Clock::duration in_engine{};
  auto read = fake.screen->reader();
  fake.recognizer->respond("en-US", [&](const core::BgraImage& picture, const ocr::RowSpan& rows,
                                        const media::RecognitionLimit& limit) {
    const auto start = Clock::now();
    auto result = read(picture, rows, limit);
    in_engine += Clock::now() - start;
    return result;
  });
  auto platform = fake.start();
  const core::Settings settings;
  for (auto _ : state) {
    in_engine = {};
    const auto start = Clock::now();
    auto outcome = read_text_under_pointer(*platform, settings, kRequest, 360, 510);
    const auto total = Clock::now() - start;
    if (outcome.kind != CaptureOutcome::Kind::Acquired) state.SkipWithError("not acquired");
    benchmark::DoNotOptimize(outcome);
    state.SetIterationTime(std::chrono::duration<double>(total - in_engine).count());
  }
}
BENCHMARK(BM_WordFromRecognition)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::app
