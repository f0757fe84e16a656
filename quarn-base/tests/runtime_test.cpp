/*
 * Runs tasks, blocking jobs and posted closures on a runtime and checks how they end and whether
 * their guards are released. Most tests use the ManualRuntime fixture, which has no worker
 * threads: a spawned task moves only inside run_ready, run_until_idle or advance, while blocking
 * jobs run on real threads. Tasks report back through channels, captured variables or the shared
 * `released` counter. The ThreadedRuntime tests use worker threads and the system clock, so they
 * wait with recv_blocking instead of driving the runtime.
 */
#include "quarn/base/runtime.hpp"

#include <atomic>
#include <future>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/channel.hpp"
#include "quarn/base/watch.hpp"

namespace quarn {
namespace {

using namespace std::chrono_literals;

// Counts its destruction, as the RAII state of a task would show it.
struct Guard {
  explicit Guard(std::atomic<int>& counter) : released(&counter) {}
  Guard(const Guard&) = delete;
  ~Guard() { ++*released; }
  std::atomic<int>* released;
};

// A runtime driven by the test on a virtual clock.
class ManualRuntime : public ::testing::Test {
 protected:
  // Declared before the runtime because members are initialised in order and the runtime's options
  // read it. It starts at 1,000,000 ms, the base for the wake-up times checked below.
  std::shared_ptr<VirtualClock> clock = VirtualClock::create(1'000'000);
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 2, .clock = clock}};
  std::atomic<int> released = 0;

  // What the task behind `handle` ended as, awaited from another task.
  TaskEnd end_of(const TaskHandle& handle) {
    // Joining has to be awaited, so a helper task does it and leaves the result here. The clock
    // does not move, so the task behind the handle must be able to end without a timer. The
    // fallback value only lets the function return after the expectation has already failed.
    std::optional<TaskEnd> end;
    runtime.spawn([&, handle]() -> Task<void> { end = co_await handle.join(); });
    runtime.run_until_idle();
    EXPECT_TRUE(end.has_value());
    return end.value_or(TaskEnd::completed);
  }
};

TEST_F(ManualRuntime, TaskRunsOnlyWhenTheRuntimeRuns) {
  bool ran = false;
  TaskHandle handle = runtime.spawn([&]() -> Task<void> {
    ran = true;
    co_return;
  });
  EXPECT_FALSE(ran);
  EXPECT_FALSE(handle.is_finished());
  EXPECT_EQ(runtime.live_tasks(), 1u);
  runtime.run_until_idle();
  EXPECT_TRUE(ran);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(runtime.live_tasks(), 0u);
  EXPECT_EQ(end_of(handle), TaskEnd::completed);
}

TEST_F(ManualRuntime, AbortDuringASleepRunsGuardsAndSendsNothingMore) {
  auto [tx, rx] = channel<std::string>();
  TaskHandle handle = runtime.spawn([&, tx = tx]() -> Task<void> {
    Guard guard(released);
    tx.send("before");
    co_await runtime.clock().sleep(300s);
    tx.send("after");
  });
  runtime.run_until_idle();
  handle.abort();
  // Twice the length of the sleep, so a timer that survived the abort would fire here and send
  // "after".
  runtime.advance(600s);
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(rx.try_recv(), "before");
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_EQ(clock->next_deadline(), std::nullopt) << "the aborted sleep left its timer behind";
  EXPECT_EQ(end_of(handle), TaskEnd::aborted);
}

TEST_F(ManualRuntime, AbortDuringAChannelWaitDropsTheReceiverWithTheTask) {
  auto [requests, incoming] = channel<int>();
  auto [tx, replies] = channel<int>();
  // The receiver is moved into the closure, so it goes when the task goes. The request of 1 that
  // comes back as 10 shows that the task has started before the abort arrives.
  TaskHandle handle =
      runtime.spawn([&, incoming = std::move(incoming), tx = tx]() mutable -> Task<void> {
        Guard guard(released);
        while (auto request = co_await incoming.recv()) tx.send(*request * 10);
      });
  requests.send(1);
  runtime.run_until_idle();
  EXPECT_EQ(replies.try_recv(), 10);

  handle.abort();
  runtime.run_until_idle();
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(requests.send(2)) << "the receiver went away with the aborted task";
  EXPECT_EQ(replies.try_recv(), std::nullopt);
}

TEST_F(ManualRuntime, AbortWinsOverAWakeUpThatIsAlreadyQueued) {
  auto [requests, incoming] = channel<int>();
  auto [tx, replies] = channel<int>();
  TaskHandle handle =
      runtime.spawn([&, incoming = std::move(incoming), tx = tx]() mutable -> Task<void> {
        while (auto request = co_await incoming.recv()) tx.send(*request);
      });
  // Parks the task in recv first. Without this step the abort would meet a task that had not
  // started, which is the case of the next test.
  runtime.run_until_idle();
  requests.send(7);  // wakes the parked task...
  handle.abort();    // ...but the abort comes before it runs
  runtime.run_until_idle();
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(replies.try_recv(), std::nullopt);
}

TEST_F(ManualRuntime, AbortBeforeTheFirstStepNeverStartsTheBody) {
  bool started = false;
  TaskHandle handle = runtime.spawn([&]() -> Task<void> {
    started = true;
    co_return;
  });
  handle.abort();
  runtime.run_until_idle();
  EXPECT_FALSE(started);
  EXPECT_EQ(end_of(handle), TaskEnd::aborted);
}

TEST_F(ManualRuntime, AbortDuringABlockingJobLeavesTheJobRunningToItsEnd) {
  std::promise<void> release;
  std::shared_future<void> released_job = release.get_future().share();
  std::atomic<bool> job_ended = false;
  auto [tx, rx] = channel<std::string>();
  TaskHandle handle = runtime.spawn([&, tx = tx]() -> Task<void> {
    Guard guard(released);
    auto result = co_await runtime.run_blocking([&] {
      released_job.wait();
      job_ended = true;
      return std::string("job result");
    });
    tx.send(result.value_or("failed"));
  });
  // run_ready does what can be done now without waiting for the job. run_until_idle waits for
  // blocking jobs too, as the end of this test relies on, and would hang here because the job is
  // held until set_value.
  runtime.run_ready();
  handle.abort();
  runtime.run_ready();
  EXPECT_TRUE(handle.is_finished()) << "the waiter must not wait for the job";
  EXPECT_EQ(released, 1);
  EXPECT_FALSE(job_ended);

  release.set_value();
  runtime.run_until_idle();
  EXPECT_TRUE(job_ended);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

// The shape of a streamed transfer: a blocking job pushes chunks into the
// task's channel and stops as soon as a send is refused.
TEST_F(ManualRuntime, AbortedTaskStopsTheBlockingTransferFeedingIt) {
  // The latch tells the test that chunk 1 is in the channel, and the promise holds the job back
  // until the abort has destroyed the receiver. With both, chunk 2 is the first that can be
  // refused.
  std::latch first_chunk_sent(1);
  std::promise<void> next_chunk;
  std::shared_future<void> next_chunk_ready = next_chunk.get_future().share();
  std::atomic<int> refused_at = 0;
  auto [out, shown] = channel<std::string>();
  TaskHandle handle = runtime.spawn([&, out = out]() -> Task<void> {
    // This receiver is local to the task, so aborting the task destroys it, and that is what makes
    // the job's next send return false.
    auto [chunks, chunks_rx] = channel<std::string>();
    runtime.spawn_blocking([&, chunks = std::move(chunks)] {
      chunks.send("chunk 1");
      first_chunk_sent.count_down();
      next_chunk_ready.wait();
      for (int i = 2; i < 1000; ++i) {
        if (!chunks.send("chunk " + std::to_string(i))) {
          refused_at = i;
          return;
        }
      }
    });
    while (auto chunk = co_await chunks_rx.recv()) out.send(*chunk);
  });
  // The first run starts the job and parks the task; the wait lets the job thread send; the second
  // run passes the chunk on to `shown`.
  runtime.run_ready();
  first_chunk_sent.wait();
  runtime.run_ready();
  EXPECT_EQ(shown.try_recv(), "chunk 1");

  handle.abort();
  runtime.run_ready();
  EXPECT_TRUE(handle.is_finished());
  next_chunk.set_value();
  runtime.run_until_idle();
  EXPECT_EQ(refused_at, 2) << "the transfer must stop at its first refused chunk";
  EXPECT_EQ(shown.try_recv(), std::nullopt);
}

TEST_F(ManualRuntime, DroppingTheHandleDoesNotCancel) {
  auto [tx, rx] = channel<std::string>();
  runtime.spawn([&, tx = tx]() -> Task<void> {
    co_await runtime.clock().sleep(2s);
    tx.send("still ran");
  });
  runtime.advance(2s);
  EXPECT_EQ(rx.try_recv(), "still ran");
}

TEST_F(ManualRuntime, ATaskMayAbortItsOwnHandle) {
  // The owner keeps the only stored handle, as a sync engine keeps its loop's.
  struct Owner {
    std::optional<TaskHandle> task;
  };
  auto owner = std::make_shared<Owner>();
  auto [tx, rx] = channel<std::string>();
  owner->task = runtime.spawn([&, owner, tx = tx]() -> Task<void> {
    Guard guard(released);
    co_await runtime.clock().sleep(1s);
    std::optional<TaskHandle> own = std::exchange(owner->task, std::nullopt);
    // The abort comes from inside the running step, so it can't cut that step short; it takes hold
    // at the next suspension, for which the zero sleep below is enough.
    own->abort();
    own.reset();  // the last stored handle goes; the frame must survive
    tx.send("rest of this step");
    co_await runtime.clock().sleep(0s);
    tx.send("after the next suspension");
  });
  runtime.advance(5s);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(rx.try_recv(), "rest of this step");
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_EQ(runtime.live_tasks(), 0u);
}

TEST_F(ManualRuntime, AnExceptionEndsTheTaskAsFailedWithItsText) {
  TaskHandle handle = runtime.spawn([]() -> Task<void> {
    throw std::runtime_error("boom");
    // The unreachable co_return makes the lambda a coroutine. Without it the throw would happen in
    // the plain call that should create the task, not in the task.
    co_return;
  });
  runtime.run_until_idle();
  EXPECT_EQ(end_of(handle), TaskEnd::failed);
  EXPECT_EQ(handle.failure(), "boom");
}

TEST_F(ManualRuntime, JoinWaitsForTheEnd) {
  TaskHandle sleeper = runtime.spawn([&]() -> Task<void> { co_await runtime.clock().sleep(10s); });
  std::optional<TaskEnd> end;
  runtime.spawn([&]() -> Task<void> { end = co_await sleeper.join(); });
  // Neither task has run yet, so the ten-second sleep starts inside this call. Nine seconds leave
  // it pending and the next call reaches its deadline exactly.
  runtime.advance(9s);
  EXPECT_FALSE(end.has_value());
  runtime.advance(1s);
  EXPECT_EQ(end, TaskEnd::completed);
}

// A row sets either `value` or `error`; the test reads `error` without checking it when `value` is
// empty.
struct BlockingCase {
  std::string name;
  std::function<int()> job;
  std::optional<int> value;
  std::optional<JobError> error;
};

class BlockingResults : public ManualRuntime, public ::testing::WithParamInterface<BlockingCase> {};

TEST_P(BlockingResults, TellFinishedAndFailedApart) {
  std::optional<Result<int, JobError>> result;
  runtime.spawn([&]() -> Task<void> { result = co_await runtime.run_blocking(GetParam().job); });
  runtime.run_until_idle();
  ASSERT_TRUE(result.has_value());
  if (GetParam().value) {
    EXPECT_EQ(*result, *GetParam().value);
  } else {
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), *GetParam().error);
  }
}

// An int is not a std::exception and has no text to pass on, so that row expects a fixed message.
// The row names become test names, which GoogleTest limits to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Jobs, BlockingResults,
    ::testing::Values(BlockingCase{"finished", [] { return 42; }, 42, std::nullopt},
                      BlockingCase{"throws_an_exception",
                                   []() -> int { throw std::runtime_error("disk on fire"); },
                                   std::nullopt, JobError::failed("disk on fire")},
                      BlockingCase{"throws_something_else", []() -> int { throw 7; }, std::nullopt,
                                   JobError::failed("unknown exception")}),
    [](const auto& info) { return info.param.name; });

TEST(BlockingJob, ThatNeverStartedIsCancelled) {
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 1, .clock = {}}};
  std::promise<void> release;
  // This job holds the only blocking thread, so the next one has to wait in the queue. The cancel
  // must come before set_value, or the queued job could start and return 1.
  auto busy = runtime.spawn_blocking([gate = release.get_future().share()] { gate.wait(); });
  auto queued = runtime.spawn_blocking([] { return 1; });
  queued.cancel();
  release.set_value();
  std::optional<Result<int, JobError>> result;
  runtime.spawn([&]() -> Task<void> { result = co_await queued.wait(); });
  runtime.run_until_idle();
  EXPECT_TRUE(busy.is_finished());
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, fail(JobError::cancelled()));
  EXPECT_EQ(JobError::cancelled().display(), "the blocking job was cancelled");
  EXPECT_EQ(JobError::failed("x").display(), "the blocking job failed: x");
}

TEST_F(ManualRuntime, HundredsOfTasksAbortedWhileWaitingLeaveNothingBehind) {
  constexpr int kTasks = 600;
  auto [status, status_rx] = watch_channel<int>(0);  // never changes
  auto [inbox_tx, unused] = channel<int>();          // never sends
  std::vector<TaskHandle> handles;
  for (int i = 0; i < kTasks; ++i) {
    auto [keep_open, inbox] = channel<int>();
    switch (i % 3) {
      case 0:
        handles.push_back(runtime.spawn([&]() -> Task<void> {
          Guard guard(released);
          co_await runtime.clock().sleep(1h);
        }));
        break;
      case 1:
        handles.push_back(runtime.spawn([&, watch = status_rx]() mutable -> Task<void> {
          Guard guard(released);
          co_await watch.changed();
        }));
        break;
      default:
        // The task holds a sender to its own inbox. Otherwise the last one would go at the end of
        // the loop step, recv would report a closed channel and the task would end instead of
        // waiting.
        handles.push_back(runtime.spawn(
            [&, inbox = std::move(inbox), keep_open = keep_open]() mutable -> Task<void> {
              Guard guard(released);
              co_await inbox.recv();
            }));
    }
  }
  runtime.run_until_idle();
  EXPECT_EQ(runtime.live_tasks(), static_cast<std::size_t>(kTasks));
  for (auto& handle : handles) handle.abort();
  runtime.run_until_idle();
  EXPECT_EQ(runtime.live_tasks(), 0u);
  EXPECT_EQ(released, kTasks);
  EXPECT_EQ(clock->next_deadline(), std::nullopt);
}

TEST_F(ManualRuntime, AdvanceStepsThroughEachDeadline) {
  std::vector<std::int64_t> woke_at;
  runtime.spawn([&]() -> Task<void> {
    for (int i = 0; i < 3; ++i) {
      // A sleep is armed only after the previous one has ended, so advance has to stop at each
      // deadline. From 1,000,000 ms the first wake reads 1,100,000; one jump of 300 s would make
      // it read 1,300,000.
      co_await runtime.clock().sleep(100s);
      woke_at.push_back(runtime.clock().now_unix_millis());
    }
  });
  runtime.advance(300s);  // one call, three chained waits
  EXPECT_EQ(woke_at, (std::vector<std::int64_t>{1'100'000, 1'200'000, 1'300'000}));
}

TEST_F(ManualRuntime, RuntimeDestructionAbortsLiveTasks) {
  std::atomic<int> guards = 0;
  {
    Runtime local{RuntimeOptions{
        .worker_threads = 0, .blocking_threads = 1, .clock = VirtualClock::create()}};
    local.spawn([&]() -> Task<void> {
      Guard guard(guards);
      co_await local.clock().sleep(1h);
    });
    // Lets the task build its guard and reach the sleep; a task that had not started would leave
    // the count at 0.
    local.run_until_idle();
  }
  EXPECT_EQ(guards, 1);
}

TEST(TaskHandle, MayOutliveItsRuntime) {
  // Handles kept by objects that are destroyed after the runtime: of a task
  // the runtime's end aborted, of one that had ended, and of one aborted
  // again afterwards, on both kinds of runtime.
  for (unsigned workers : {0u, 2u}) {
    SCOPED_TRACE(workers);
    std::vector<TaskHandle> kept;
    {
      auto clock = VirtualClock::create();
      Runtime runtime{
          RuntimeOptions{.worker_threads = workers, .blocking_threads = 1, .clock = clock}};
      kept.push_back(runtime.spawn([&]() -> Task<void> { co_await runtime.clock().sleep(1h); }));
      kept.push_back(runtime.spawn([]() -> Task<void> { co_return; }));
      // Only a runtime without workers may be driven. With two workers the second task may have
      // ended by itself or been aborted, so the checks below hold for both outcomes.
      if (workers == 0) runtime.run_until_idle();
    }
    for (const TaskHandle& handle : kept) {
      EXPECT_TRUE(handle.is_finished());
      handle.abort();
      EXPECT_EQ(handle.failure(), "");
    }
    kept.clear();
  }
}

// Driving needs a runtime without worker threads, and advancing also needs a clock the test can
// move; an empty `.clock` gives the system clock.
TEST(ManualRuntimeOnly, DrivingCallsNeedTheirKindOfRuntime) {
  Runtime threaded{RuntimeOptions{.worker_threads = 1, .blocking_threads = 1, .clock = {}}};
  EXPECT_THROW(threaded.run_until_idle(), std::logic_error);
  EXPECT_THROW(threaded.run_ready(), std::logic_error);
  Runtime system_clock{RuntimeOptions{.worker_threads = 0, .blocking_threads = 1, .clock = {}}};
  EXPECT_THROW(system_clock.advance(1s), std::logic_error);
}

TEST(UiQueue, RunsPostedClosuresInOrderOnlyWhenDriven) {
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 1, .clock = {}}};
  std::atomic<int> wakes = 0;
  runtime.set_ui_waker([&] { ++wakes; });
  std::vector<std::string> ran;
  std::thread poster([&] {
    runtime.post_ui([&] { ran.push_back("first"); });
    runtime.post_ui([&] {
      ran.push_back("second");
      runtime.post_ui([&] { ran.push_back("posted by second"); });
    });
  });
  poster.join();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(wakes, 2);
  // One call runs only what was queued when it began: the closure posted by "second" waits for the
  // next call.
  EXPECT_EQ(runtime.run_ui_pending(), 2u);
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(runtime.run_ui_pending(), 1u);
  EXPECT_EQ(ran.back(), "posted by second");
  EXPECT_EQ(runtime.run_ui_pending(), 0u);
}

// The same semantics on real worker threads and the system clock.
TEST(ThreadedRuntime, ManyTasksRoundTripThroughChannels) {
  Runtime runtime{RuntimeOptions{.worker_threads = 4, .blocking_threads = 2, .clock = {}}};
  constexpr int kTasks = 200;
  auto [results, results_rx] = channel<int>();
  std::vector<Sender<int>> inputs;
  for (int i = 0; i < kTasks; ++i) {
    auto [tx, rx] = channel<int>();
    inputs.push_back(tx);
    runtime.spawn([&runtime, rx = std::move(rx), out = results]() mutable -> Task<void> {
      while (auto value = co_await rx.recv()) {
        auto doubled = co_await runtime.run_blocking([v = *value] { return v * 2; });
        out.send(doubled.value_or(-1));
      }
    });
  }
  for (int i = 0; i < kTasks; ++i) inputs[i].send(i);
  inputs.clear();  // closes every task's input: they end
  // Gives up the test's own sender. Once the tasks have ended no sender is left and recv_blocking
  // returns nothing; with this one kept, the loop below would wait forever.
  results = Sender<int>();
  long long sum = 0;
  int count = 0;
  while (auto value = results_rx.recv_blocking()) {
    sum += *value;
    ++count;
  }
  EXPECT_EQ(count, kTasks);
  // Doubling 0 to 199 gives 200 * 199 = 39,800. A failed job would send -1 and miss this sum.
  EXPECT_EQ(sum, 2LL * kTasks * (kTasks - 1) / 2);
}

TEST(ThreadedRuntime, AbortStopsASleepingTaskAndRunsItsGuards) {
  Runtime runtime{RuntimeOptions{.worker_threads = 2, .blocking_threads = 1, .clock = {}}};
  auto [done, done_rx] = channel<std::string>();
  struct Notify {
    Sender<std::string> tx;
    ~Notify() { tx.send("guard ran"); }
  };
  auto [started, started_rx] = reply_channel<bool>();
  TaskHandle handle =
      runtime.spawn([&, done = done, started = std::move(started)]() mutable -> Task<void> {
        Notify notify{done};
        started.send(true);
        co_await runtime.clock().sleep(1h);
        done.send("woke up");
      });
  // Without this the last recv_blocking would wait forever on a channel that the test itself keeps
  // open.
  done = Sender<std::string>();
  // Waiting for the signal makes sure the guard exists: an abort before the first step would never
  // run the body.
  ASSERT_EQ(started_rx.recv_blocking(), true);
  handle.abort();
  EXPECT_EQ(done_rx.recv_blocking(), "guard ran");
  EXPECT_EQ(done_rx.recv_blocking(), std::nullopt);
}

}  // namespace
}  // namespace quarn
