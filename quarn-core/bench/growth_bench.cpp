// How the context window's cost grows with the text and the limit, on
// inputs of size n, 4n and 16n: it should follow the window, not the text.
#include <benchmark/benchmark.h>

#include <string>

#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

const std::string kProse =
    "When the committee finally published its report on the state of the river, most readers "
    "were surprised to learn that the water had become cleaner over the last decade. ";

std::string repeated(const std::string& unit, std::size_t bytes) {
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  return text;
}

void window_in_the_middle(benchmark::State& state, const std::string& text, std::size_t limit) {
  const std::size_t offset = text::floor_char_boundary(text, text.size() / 2);
  for (auto _ : state) benchmark::DoNotOptimize(context_window(text, offset, limit));
  state.SetLabel(std::to_string(text.size()) + " bytes, limit " + std::to_string(limit));
}

void BM_ContextWindowProse(benchmark::State& state) {
  window_in_the_middle(state, repeated(kProse, state.range(0)), 4000);
}
BENCHMARK(BM_ContextWindowProse)
    ->Arg(400'000)
    ->Arg(1'600'000)
    ->Arg(6'400'000)
    ->Unit(benchmark::kMicrosecond);

void BM_ContextWindowShortSentences(benchmark::State& state) {
  window_in_the_middle(state, repeated("A b. ", state.range(0)), 4000);
}
BENCHMARK(BM_ContextWindowShortSentences)
    ->Arg(400'000)
    ->Arg(1'600'000)
    ->Arg(6'400'000)
    ->Unit(benchmark::kMicrosecond);

void BM_ContextWindowLimit(benchmark::State& state) {
  window_in_the_middle(state, repeated(kProse, 1'600'000), state.range(0));
}
BENCHMARK(BM_ContextWindowLimit)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_ContextWindowIllFormed(benchmark::State& state) {
  window_in_the_middle(state, std::string(state.range(0), '\x80'), 4000);
}
BENCHMARK(BM_ContextWindowIllFormed)
    ->Arg(25'000)
    ->Arg(100'000)
    ->Arg(400'000)
    ->Unit(benchmark::kMicrosecond);

// Words without a sentence end, each line ended by a line feed.
void BM_ContextWindowLinesWithoutSentenceEnds(benchmark::State& state) {
  window_in_the_middle(state, repeated("some words without an end\n", state.range(0)), 4000);
}
BENCHMARK(BM_ContextWindowLinesWithoutSentenceEnds)
    ->Arg(400'000)
    ->Arg(1'600'000)
    ->Arg(6'400'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::core
