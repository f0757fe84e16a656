// How the flash card's context text grows with a long context and headword,
// on size n and 4n: the headword search should be linear.
#include <benchmark/benchmark.h>

#include <string>

#include "quarn/store/export.hpp"

namespace quarn::store {
namespace {

// A headword that almost matches everywhere: many a's and then a "b".
void BM_AnkiContextNearMisses(benchmark::State& state) {
  const std::string context(state.range(0), 'a');
  const std::string headword = std::string(state.range(0) / 4, 'a') + "b";
  for (auto _ : state) benchmark::DoNotOptimize(anki_context_text(context, headword));
}
BENCHMARK(BM_AnkiContextNearMisses)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::store
