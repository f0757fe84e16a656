/*
 * Exercises the message, reply and watch channels, both from coroutine tasks and from plain
 * threads. The task tests share a runtime with no worker threads and a virtual clock, so a spawned
 * task gets on when the test calls run_until_idle or advance, and the order of events is exact.
 * The thread tests need no runtime and use the blocking receives. Closing follows from the
 * lifetime of the ends, so tests drop an end by moving it into a short scope, assigning an empty
 * one or letting its owner go. The later tests race receives against timers and abort tasks in the
 * middle of a race.
 */
#include "quarn/base/channel.hpp"

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <asio/multiple_exceptions.hpp>
#include <asio/system_error.hpp>

#include "quarn/base/runtime.hpp"
#include "quarn/base/testing/send_pause.hpp"
#include "quarn/base/watch.hpp"

namespace quarn {
namespace {

using namespace std::chrono_literals;

class Channels : public ::testing::Test {
 protected:
  // Declared before the runtime because members are initialized in this order and the runtime's
  // options take the clock.
  std::shared_ptr<VirtualClock> clock = VirtualClock::create();
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 1, .clock = clock}};
};

TEST_F(Channels, DeliverInOrderAndCloseOnlyAfterTheLastSenderAndTheQueue) {
  auto [tx, rx] = channel<std::string>();
  std::vector<std::string> received;
  bool closed = false;
  // The receiver moves into the closure and so lives as long as the task's callable. A coroutine
  // lambda reads its captures from the closure object, which is why spawn is given the lambda
  // itself and not a task made by calling it.
  runtime.spawn([&, rx = std::move(rx)]() mutable -> Task<void> {
    while (auto value = co_await rx.recv()) received.push_back(*value);
    closed = true;
  });
  // A copy is a sender of its own: the channel stays open until both are gone.
  Sender<std::string> second = tx;
  EXPECT_TRUE(tx.send("a"));
  EXPECT_TRUE(second.send("b"));
  runtime.run_until_idle();
  EXPECT_EQ(received, (std::vector<std::string>{"a", "b"}));

  tx = Sender<std::string>();
  runtime.run_until_idle();
  EXPECT_FALSE(closed) << "one sender is still there";
  second.send("c");
  // "c" is queued and the last sender leaves before the task runs again. The receive must hand out
  // "c" first and report the end afterwards, or the last message would be lost.
  second = Sender<std::string>();  // the queue still holds "c"
  runtime.run_until_idle();
  EXPECT_EQ(received.back(), "c");
  EXPECT_TRUE(closed);
}

TEST_F(Channels, SendToADroppedReceiverIsRefusedAndDropsTheValue) {
  auto [tx, rx] = channel<std::shared_ptr<int>>();
  // The reference counts show where the values are: a value held by the queue as well as by this
  // local has a count of 2, and a count of 1 proves that the channel let its copy go.
  auto queued = std::make_shared<int>(1);
  auto late = std::make_shared<int>(2);
  EXPECT_TRUE(tx.send(queued));
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(queued.use_count(), 1) << "the queued value went with the receiver";
  EXPECT_FALSE(tx.send(late));
  EXPECT_EQ(late.use_count(), 1);
  EXPECT_FALSE(Sender<int>().send(1)) << "an empty sender sends nothing";
}

TEST_F(Channels, TryRecvTakesOnlyWhatIsQueued) {
  auto [tx, rx] = channel<int>();
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  tx.send(1);
  tx.send(2);
  EXPECT_EQ(rx.try_recv(), 1);
  EXPECT_EQ(rx.try_recv(), 2);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  // An empty queue is not a closed channel: tx is still alive, so more values may come.
  EXPECT_FALSE(rx.is_closed());
}

TEST(ChannelThreads, ManyProducerThreadsOneBlockingConsumer) {
  constexpr int kThreads = 8;
  constexpr int kEach = 500;
  auto [tx, rx] = channel<int>();
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    // Each thread owns a copy of the sender and sends its own range of 500 numbers, so a value
    // tells its origin: 1203 / 500 is thread 2, and the rest, 203, is its place in that thread's
    // sequence.
    producers.emplace_back([tx = tx, t] {
      for (int i = 0; i < kEach; ++i) tx.send(t * kEach + i);
    });
  }
  // The test's own sender has to go too, or the channel would stay open after the producers ended
  // and the receiving loop below would block forever.
  tx = Sender<int>();
  // Starts at -1 so that the very first value of thread 0, which is 0, already counts as an
  // increase.
  std::vector<int> last_of(kThreads, -1);
  int count = 0;
  while (auto value = rx.recv_blocking()) {
    int thread = *value / kEach;
    EXPECT_GT(*value, last_of[thread]) << "values of one sender arrive in order";
    last_of[thread] = *value;
    ++count;
  }
  for (auto& producer : producers) producer.join();
  EXPECT_EQ(count, kThreads * kEach);
}

TEST(ChannelThreads, ASendThatHasBegunOutlivesEveryEndOfItsChannel) {
  // The sender it was called on and the receiver both go while the send is
  // between queueing its value and waking the receiver.
  using Value = std::shared_ptr<int>;
  auto [tx, rx] = channel<Value>();
  // The ends live on the heap so that the test can destroy each at a chosen moment while another
  // thread is still inside send.
  auto sender = std::make_unique<Sender<Value>>(std::move(tx));
  auto receiver = std::make_unique<Receiver<Value>>(std::move(rx));
  const Value value = std::make_shared<int>(7);
  testing::SendPause pause;
  bool sent = false;
  // The thread gets a bare pointer, not the sender, since the test has to destroy the sender under
  // the running call. The plain bool needs no lock because it is read after the join.
  std::thread sending([&sent, &value, raw = sender.get()] { sent = raw->send(value); });
  // Without this wait the sender could be destroyed before send was even entered, and the test
  // would call a method on a dead object.
  pause.wait_until_held();
  sender.reset();
  receiver.reset();
  pause.let_go();
  sending.join();
  EXPECT_TRUE(sent) << "the value was queued before the ends went";
  // The queue held a second reference while the send was paused, and the receiver's end must free
  // it although the send had not yet returned.
  EXPECT_EQ(value.use_count(), 1) << "the queued copy went with the receiver";
}

TEST_F(Channels, ReplyArrivesOnceAndADroppedSenderIsSeen) {
  auto [answer_tx, answer_rx] = reply_channel<std::string>();
  auto [silent_tx, silent_rx] = reply_channel<std::string>();
  // Both start with a text so that the nullopt of a dropped sender can be told from a receive that
  // never finished.
  std::optional<std::string> answer = "unset";
  std::optional<std::string> silent = "unset";
  runtime.spawn([&, a = std::move(answer_rx), s = std::move(silent_rx)]() mutable -> Task<void> {
    // The task waits for the answer first. By the time it reaches the second receive, the silent
    // sender is already gone, so this covers a close that came before the wait began.
    answer = co_await a.recv();
    silent = co_await s.recv();
  });
  runtime.run_until_idle();
  EXPECT_TRUE(answer_tx.send("yes"));
  EXPECT_FALSE(answer_tx.send("again")) << "a reply channel carries one value";
  { auto dropped = std::move(silent_tx); }
  runtime.run_until_idle();
  EXPECT_EQ(answer, "yes");
  EXPECT_EQ(silent, std::nullopt);
}

TEST(ReplyChannel, BlockingReceiveAndASendToAGoneReceiver) {
  auto [tx, rx] = reply_channel<int>();
  std::thread answerer([tx = std::move(tx)]() mutable { tx.send(42); });
  // The send may come before or after this receive begins to wait; the result must be 42 in both
  // orders.
  EXPECT_EQ(rx.recv_blocking(), 42);
  answerer.join();

  auto [unanswered_tx, unanswered_rx] = reply_channel<int>();
  // The body is empty on purpose: the sender dies with the thread's closure, and that alone must
  // wake the blocked receiver with nullopt.
  std::thread quitter([tx = std::move(unanswered_tx)] {});
  EXPECT_EQ(unanswered_rx.recv_blocking(), std::nullopt);
  quitter.join();

  auto [late_tx, late_rx] = reply_channel<int>();
  { auto gone = std::move(late_rx); }
  EXPECT_TRUE(late_tx.is_closed());
  EXPECT_FALSE(late_tx.send(1));
}

TEST_F(Channels, WatchSubscribeMarksSeenAndChangedWakesOnLaterWrites) {
  auto [tx, first] = watch_channel<int>(0);
  tx.send(1);
  EXPECT_TRUE(first.has_changed());
  // The first receiver was there before the write of 1 and sees it as new, while one subscribed
  // afterwards starts from 1 as its baseline.
  WatchReceiver<int> late = tx.subscribe();
  EXPECT_FALSE(late.has_changed()) << "subscribe counts the current value as seen";
  EXPECT_EQ(late.value(), 1);

  std::vector<int> seen;
  bool closed = false;
  // The capture copies the receiver together with what it has seen, so the task begins with
  // nothing new and waits in its first changed().
  runtime.spawn([&, late = late]() mutable -> Task<void> {
    while (co_await late.changed()) seen.push_back(late.value());
    closed = true;
  });
  runtime.run_until_idle();
  EXPECT_TRUE(seen.empty());
  tx.send(2);
  tx.send_modify([](int& value) { value += 1; });  // two writes before it runs: one wake
  runtime.run_until_idle();
  // The values written were 2 and then 2 + 1 = 3. A watch keeps the latest value and no queue, so
  // the 2 is never observed.
  EXPECT_EQ(seen, (std::vector<int>{3}));
  EXPECT_EQ(tx.value(), 3);

  EXPECT_EQ(first.value_and_mark_seen(), 3);
  EXPECT_FALSE(first.has_changed()) << "receivers keep their own seen version";
  { auto gone = std::move(tx); }
  runtime.run_until_idle();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(first.is_closed());
}

TEST_F(Channels, WatchChangedReportsAnUnseenValueBeforeTheClose) {
  auto [tx, rx] = watch_channel<std::string>("idle");
  // The write and the close both happen before the task first asks, so its first changed() finds
  // an unseen value and a closed channel at once.
  tx.send("syncing");
  { auto gone = std::move(tx); }
  std::vector<bool> results;
  runtime.spawn([&, rx = rx]() mutable -> Task<void> {
    // The first call gives true for "syncing" and marks it seen; the second has nothing new left
    // and gives false. The other way round, a loop on changed() would miss the final value.
    results.push_back(co_await rx.changed());
    results.push_back(co_await rx.changed());
  });
  runtime.run_until_idle();
  EXPECT_EQ(results, (std::vector<bool>{true, false}));
}

// "Whichever comes first" of a timer and a watch change, both ways.
struct RaceCase {
  std::string name;
  Duration change_after;  // when the watch is written
  bool timer_wins;
};

// Combines the fixture with a parameter, so each case gets a fresh clock and runtime and its times
// count from zero.
class TimerOrWatch : public Channels, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(TimerOrWatch, FirstOneWinsAndTheOtherIsCancelled) {
  auto [tx, rx] = watch_channel<int>(0);
  // The outer optional stays empty if the race never ends. Inside, index 0 is the sleep, which
  // yields no value, and index 1 is the bool from changed().
  std::optional<std::variant<std::monostate, bool>> outcome;
  MonotonicTime woke{};
  runtime.spawn([&, rx = rx]() mutable -> Task<void> {
    outcome = co_await (runtime.clock().sleep(300s) || rx.changed());
    woke = runtime.clock().monotonic();
  });
  runtime.spawn([&, change_after = GetParam().change_after]() -> Task<void> {
    co_await runtime.clock().sleep(change_after);
    tx.send(1);
  });
  // Far beyond both 300 s and 301 s, so that the losing side would also have come due if it were
  // still active.
  runtime.advance(1000s);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->index() == 0, GetParam().timer_wins);
  Duration expected_wake = GetParam().timer_wins ? Duration(300s) : GetParam().change_after;
  // The advance covers 1000 s in one call, yet the task must read the time of the winning event, 2
  // s or 300 s. Time therefore has to stop at each deadline on the way instead of jumping to the
  // end.
  EXPECT_EQ(woke - MonotonicTime{}, expected_wake);
  EXPECT_EQ(clock->next_deadline(), std::nullopt) << "the losing sleep left its timer";
}

INSTANTIATE_TEST_SUITE_P(Races, TimerOrWatch,
                         ::testing::Values(RaceCase{"watch_changes_first", 2s, false},
                                           RaceCase{"timer_fires_first", 301s, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Channels, AMessageThatLosesARaceIsNotLost) {
  auto [tx, rx] = channel<int>();
  std::vector<std::string> events;
  runtime.spawn([&, rx = std::move(rx)]() mutable -> Task<void> {
    for (int round = 0; round < 3; ++round) {
      // Index 0 means the timer won. Index 1 holds an optional message, and a closed channel would
      // show up as "message -1".
      auto first = co_await (runtime.clock().sleep(1s) || rx.recv());
      if (first.index() == 0) {
        events.push_back("timer");
      } else {
        events.push_back("message " + std::to_string(std::get<1>(first).value_or(-1)));
      }
    }
  });
  // Lets the task enter its first race, so that its sleep is registered before the clock moves.
  runtime.run_until_idle();
  // Round 1: the timer fires and a message arrives before the task runs; the
  // timer's wake-up is first, so the timer wins and the message must stay
  // queued for round 2 instead of vanishing with the cancelled receive.
  clock->advance_to(clock->monotonic() + 1s);
  tx.send(7);
  // This one run covers two rounds: the timer ends round 1, and round 2 finds 7 already queued and
  // ends without any time passing.
  runtime.run_until_idle();
  runtime.advance(1s);  // round 3: the timer again
  EXPECT_EQ(events, (std::vector<std::string>{"timer", "message 7", "timer"}));
}

TEST_F(Channels, AbortDuringARaceStopsBothSides) {
  auto [tx, rx] = channel<int>();
  auto [watch_tx, watch_rx] = watch_channel<int>(0);
  std::atomic<int> released = 0;
  // Counts destructions of a local in the coroutine, so a count of 1 shows that the aborted task
  // was unwound, and just once.
  struct Guard {
    std::atomic<int>* count;
    ~Guard() { ++*count; }
  };
  TaskHandle handle =
      runtime.spawn([&, rx = std::move(rx), watch_rx = watch_rx]() mutable -> Task<void> {
        Guard guard{&released};
        co_await (runtime.clock().sleep(1h) || (rx.recv() || watch_rx.changed()));
        tx.send(-1);  // never reached
      });
  // The task must be suspended inside the race before the abort, otherwise a task that had not
  // started would be tested.
  runtime.run_until_idle();
  handle.abort();
  // The task has to run once more to unwind after the abort was asked for.
  runtime.run_until_idle();
  EXPECT_TRUE(handle.is_finished());
  EXPECT_EQ(released, 1);
  EXPECT_EQ(clock->next_deadline(), std::nullopt);
  EXPECT_TRUE(tx.is_closed()) << "the receiver went away with the task";
}

// The catch pattern every task uses: an abort passes on, anything else is
// reported. An abort during a race, nested or not, must pass on too.
TEST_F(Channels, AbortDuringARaceIsAnAbortToTheTaskAndToItsJoin) {
  for (bool nested : {false, true}) {
    auto [tx, rx] = channel<int>();
    // The task reports through this channel whether it went past the race or took the error for a
    // failure; after an abort it must do neither.
    auto [sent, seen] = channel<std::string>();
    auto [watch_tx, watch_rx] = watch_channel<int>(0);
    TaskHandle handle = runtime.spawn(
        [&, nested, rx = std::move(rx), watch_rx = watch_rx, sent = sent]() mutable -> Task<void> {
          try {
            if (nested) {
              co_await (runtime.clock().sleep(1h) || (rx.recv() || watch_rx.changed()));
            } else {
              co_await (runtime.clock().sleep(1h) || rx.recv());
            }
            sent.send("done");
          } catch (...) {
            // Rethrowing is what lets the task end as aborted. If the handler swallowed the
            // exception, the task would seem to have finished normally.
            if (is_abort(std::current_exception())) throw;
            sent.send("Failed");
          }
        });
    runtime.run_until_idle();
    handle.abort();
    runtime.run_until_idle();
    EXPECT_EQ(seen.try_recv(), std::nullopt) << (nested ? "nested" : "plain");
    std::optional<TaskEnd> end;
    // Joining is awaited, so it needs a second task. The result stays empty, and the comparison
    // below fails, if the join never completes.
    runtime.spawn([&, handle]() -> Task<void> { end = co_await handle.join(); });
    runtime.run_until_idle();
    EXPECT_EQ(end, TaskEnd::aborted) << (nested ? "nested" : "plain");
    EXPECT_EQ(clock->next_deadline(), std::nullopt);
  }
  // A race that ends by a real failure first is no abort.
  auto abort = std::make_exception_ptr(asio::system_error(asio::error::operation_aborted));
  auto failure = std::make_exception_ptr(std::runtime_error("disk full"));
  // When both sides of a race fail, Asio throws multiple_exceptions around the first error. The
  // check must look inside it, and a nested race can wrap that a second time.
  EXPECT_TRUE(is_abort(std::make_exception_ptr(asio::multiple_exceptions(abort))));
  EXPECT_TRUE(is_abort(std::make_exception_ptr(
      asio::multiple_exceptions(std::make_exception_ptr(asio::multiple_exceptions(abort))))));
  EXPECT_FALSE(is_abort(std::make_exception_ptr(asio::multiple_exceptions(failure))));
}

}  // namespace
}  // namespace quarn
