// Costs of the runtime's basic operations, on a runtime driven by the calling
// thread (no thread hand-offs) and on real worker threads.
#include <benchmark/benchmark.h>

#include <vector>

#include "quarn/base/channel.hpp"
#include "quarn/base/runtime.hpp"

namespace quarn {
namespace {

using namespace std::chrono_literals;

RuntimeOptions manual_options() {
  return RuntimeOptions{
      .worker_threads = 0, .blocking_threads = 1, .clock = VirtualClock::create()};
}

// spawn + run to completion of an empty task.
void BM_SpawnAndComplete(benchmark::State& state) {
  Runtime runtime(manual_options());
  for (auto _ : state) {
    runtime.spawn([]() -> Task<void> { co_return; });
    runtime.run_ready();
  }
}
BENCHMARK(BM_SpawnAndComplete);

// One request and one reply between two tasks over unbounded channels.
void BM_ChannelRoundTrip(benchmark::State& state) {
  Runtime runtime(manual_options());
  auto [requests, requests_rx] = channel<int>();
  auto [replies, replies_rx] = channel<int>();
  runtime.spawn([rx = std::move(requests_rx), tx = replies]() mutable -> Task<void> {
    while (auto value = co_await rx.recv()) tx.send(*value + 1);
  });
  runtime.run_ready();
  int value = 0;
  for (auto _ : state) {
    requests.send(value);
    runtime.run_ready();
    value = *replies_rx.try_recv();
  }
  benchmark::DoNotOptimize(value);
  requests = Sender<int>();
  runtime.run_ready();
}
BENCHMARK(BM_ChannelRoundTrip);

// Abort of a task parked on a sleep, until it has unwound; per task, in
// batches so that the untimed set-up does not dominate.
void BM_AbortParkedTask(benchmark::State& state) {
  constexpr int kBatch = 1000;
  Runtime runtime(manual_options());
  std::vector<TaskHandle> handles;
  for (auto _ : state) {
    state.PauseTiming();
    handles.clear();
    for (int i = 0; i < kBatch; ++i) {
      handles.push_back(
          runtime.spawn([&runtime]() -> Task<void> { co_await runtime.clock().sleep(1h); }));
    }
    runtime.run_ready();
    state.ResumeTiming();
    for (auto& handle : handles) handle.abort();
    runtime.run_ready();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AbortParkedTask);

// A round trip between the calling thread and a task on a worker thread.
void BM_ChannelRoundTripAcrossThreads(benchmark::State& state) {
  Runtime runtime(RuntimeOptions{.worker_threads = 2, .blocking_threads = 1, .clock = {}});
  auto [requests, requests_rx] = channel<int>();
  auto [replies, replies_rx] = channel<int>();
  runtime.spawn([rx = std::move(requests_rx), tx = replies]() mutable -> Task<void> {
    while (auto value = co_await rx.recv()) tx.send(*value + 1);
  });
  int value = 0;
  for (auto _ : state) {
    requests.send(value);
    value = *replies_rx.recv_blocking();
  }
  benchmark::DoNotOptimize(value);
  requests = Sender<int>();
}
BENCHMARK(BM_ChannelRoundTripAcrossThreads);

// A blocking job from a task and back, on real threads.
void BM_RunBlockingAcrossThreads(benchmark::State& state) {
  Runtime runtime(RuntimeOptions{.worker_threads = 1, .blocking_threads = 1, .clock = {}});
  for (auto _ : state) {
    auto [done, done_rx] = reply_channel<int>();
    runtime.spawn([&runtime, done = std::move(done)]() mutable -> Task<void> {
      auto result = co_await runtime.run_blocking([] { return 1; });
      done.send(result.value_or(0));
    });
    benchmark::DoNotOptimize(done_rx.recv_blocking());
  }
}
BENCHMARK(BM_RunBlockingAcrossThreads);

}  // namespace
}  // namespace quarn
