#pragma once
// The count a benchmark case fixes for itself (its iterations or
// repetitions), or 1 when the benchmark runs only for a moment, as the tests'
// check that it still builds and runs (QUARN_BENCHMARK_QUICK is set).

#include <cstdlib>

namespace quarn::testing {

inline int bench_rounds(int rounds) {
  return std::getenv("QUARN_BENCHMARK_QUICK") != nullptr ? 1 : rounds;
}

}  // namespace quarn::testing
