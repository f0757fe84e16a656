// How block layout's cost grows with the number of recognised lines, on n and
// 4n lines that each stay a block of their own (the most groups at once).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quarn/ocr/blocks.hpp"

namespace quarn::ocr {
namespace {

void BM_LayoutSeparateLines(benchmark::State& state) {
  std::vector<OcrTextLine> lines;
  for (int64_t i = 0; i < state.range(0); ++i) {
    OcrTextLine line;
    line.text = "line " + std::to_string(i);
    // 10 high, 20 apart: each gap is too wide to join the line above.
    line.rect = {0.0, 20.0 * static_cast<double>(i), 300.0, 10.0};
    line.index = static_cast<std::size_t>(i);
    lines.push_back(std::move(line));
  }
  for (auto _ : state) benchmark::DoNotOptimize(layout_blocks(lines));
}
BENCHMARK(BM_LayoutSeparateLines)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// Labels whose tops are each near the next, so their reading order is one
// long chain of near tops, partly circular.
void BM_LayoutChainedLabels(benchmark::State& state) {
  std::vector<OcrTextLine> lines;
  for (int64_t i = 0; i < state.range(0); ++i) {
    OcrTextLine line;
    line.text = "label " + std::to_string(i);
    line.rect = {50.0 * static_cast<double>((i * 53) % state.range(0)),
                 0.3 * static_cast<double>(i), 40.0, 10.0};
    line.index = static_cast<std::size_t>(i);
    lines.push_back(std::move(line));
  }
  for (auto _ : state) benchmark::DoNotOptimize(layout_blocks(lines));
}
BENCHMARK(BM_LayoutChainedLabels)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::ocr
