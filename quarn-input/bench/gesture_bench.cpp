// The gesture recogniser's work per input record, which runs inside the
// system's input path: it must stay far below a microsecond and allocate
// nothing ("allocations" counts every allocation made inside its calls).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "quarn/input/gesture.hpp"
#include "quarn/input/keys.hpp"

namespace {
// Allocations made while `g_counting` is set: only the recogniser's own calls.
thread_local bool g_counting = false;
std::size_t g_allocations = 0;

void* counted_allocation(std::size_t size) {
  if (g_counting) ++g_allocations;
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void counted_release(void* pointer) {
  std::free(pointer);
}

struct Counting {
  Counting() { g_counting = true; }
  ~Counting() { g_counting = false; }
};
}  // namespace

void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void operator delete(void* pointer) noexcept {
  counted_release(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_release(pointer);
}

namespace quarn::input {
namespace {

// A host as cheap as a real one can be: a key table, a fixed pointer, a timer id.
struct BenchHost final : GestureHost {
  bool is_key_down(std::uint32_t) override { return false; }
  std::optional<Point> cursor_position() override { return Point{640, 400}; }
  Result<TimerId, OsError> set_timer(std::uint32_t) override { return ++timers; }
  void kill_timer(TimerId) override {}
  std::uint32_t tick_count() override { return tick; }
  TimerId timers = 0;
  std::uint32_t tick = 0;
};

void report(benchmark::State& state, std::size_t events, std::size_t allocations_before) {
  state.SetItemsProcessed(static_cast<std::int64_t>(events));
  state.counters["allocations"] = static_cast<double>(g_allocations - allocations_before);
}

// A full tap of Ctrl (down, up) per iteration: the costliest key path, with the
// blocking-modifier checks, the clock, the hold timer and the Tap itself.
void BM_KeyEvents(benchmark::State& state) {
  BenchHost host;
  GestureRecogniser recogniser({}, host);
  std::size_t events = 0;
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    Counting counting;
    host.tick += 50;
    benchmark::DoNotOptimize(recogniser.key({vk::kLControl, 0, host.tick, 0}, {}));
    host.tick += 50;
    benchmark::DoNotOptimize(recogniser.key({vk::kLControl, kKeyUp, host.tick, 0}, {}));
    events += 2;
  }
  report(state, events, before);
}
BENCHMARK(BM_KeyEvents);

// Ordinary typing with no trigger down: what every keystroke of the day costs.
void BM_TypingEvents(benchmark::State& state) {
  BenchHost host;
  GestureRecogniser recogniser({}, host);
  std::size_t events = 0;
  const std::size_t before = g_allocations;
  for (auto _ : state) {
    Counting counting;
    host.tick += 30;
    benchmark::DoNotOptimize(recogniser.key({vk::kA + 4, 0, host.tick, 0}, {}));
    benchmark::DoNotOptimize(recogniser.key({vk::kA + 4, kKeyUp, host.tick, 0}, {}));
    events += 2;
  }
  report(state, events, before);
}
BENCHMARK(BM_TypingEvents);

// Pointer moves while watched (one in two is reported), and clicks.
void BM_PointerEvents(benchmark::State& state) {
  BenchHost host;
  GestureRecogniser recogniser({}, host);
  recogniser.command(HookCommand::set_pointer_watch(true));
  std::size_t events = 0;
  const std::size_t before = g_allocations;
  double x = 0;
  for (auto _ : state) {
    Counting counting;
    host.tick += 8;
    x += 1;
    benchmark::DoNotOptimize(recogniser.mouse({mouse::kMove, {x, 300}, host.tick}, {}));
    benchmark::DoNotOptimize(recogniser.mouse({mouse::kLeftDown, {x, 300}, host.tick}, {}));
    events += 2;
  }
  report(state, events, before);
}
BENCHMARK(BM_PointerEvents);

}  // namespace
}  // namespace quarn::input
