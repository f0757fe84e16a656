#pragma once
// Seeded mutations of valid samples, for randomised property tests: each test
// states what must hold for any input (nothing crashes, two readers agree, a
// clean-up is idempotent...) and checks it on a few thousand inputs made by
// editing known-good ones the way a broken or hostile peer would. The same
// seed gives the same inputs, so a failure names its seed and iteration and
// replays exactly.

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace quarn::testing {

class Mutator {
 public:
  explicit Mutator(std::uint64_t seed) : random_(seed) {}

  // A copy of `sample` after one to four edits: a byte flipped, a byte from
  // the hostile set (NUL, stray continuation bytes, a lead byte cut short,
  // quotes, brackets, angle brackets, line breaks...) or any byte inserted, a
  // range deleted, repeated or cut off, a piece of another sample of `pool`
  // spliced in, or a run of one byte (deep nesting, huge numbers).
  std::string mutate(std::string_view sample, std::span<const std::string> pool = {});

  // A number in [0, bound); 0 when the bound is 0.
  std::size_t below(std::size_t bound);

 private:
  void edit(std::string& text, std::span<const std::string> pool);

  std::mt19937_64 random_;
};

// Calls `check(input)` for `iterations` inputs: each a mutation of a sample
// picked in turn, the samples themselves first. Stops early when
// `check` returns false (a failed assertion), so one fault reports once.
template <typename Check>
void for_each_mutation(std::span<const std::string> samples, std::size_t iterations,
                       std::uint64_t seed, Check&& check) {
  Mutator mutator(seed);
  for (const std::string& sample : samples) {
    if (!check(std::string_view(sample))) return;
  }
  if (samples.empty()) return;
  for (std::size_t i = 0; i < iterations; ++i) {
    const std::string input = mutator.mutate(samples[i % samples.size()], samples);
    if (!check(std::string_view(input))) return;
  }
}

}  // namespace quarn::testing
