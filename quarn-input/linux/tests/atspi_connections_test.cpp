#include "atspi_connections.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using quarn::input::linux_backend::run_outside_default_dispatch;

namespace {

// The default main context iterated by a thread of its own, as the GTK
// main loop iterates it in the program.
class DefaultLoop {
 public:
  DefaultLoop() : loop_(g_main_loop_new(nullptr, FALSE)) {
    std::promise<void> running;
    auto started = running.get_future();
    thread_ = std::thread([this, &running] {
      g_idle_add_once([](gpointer promise) { static_cast<std::promise<void>*>(promise)->set_value(); },
                      &running);
      g_main_loop_run(loop_);
    });
    started.wait();
    thread_id_ = thread_.get_id();
  }
  ~DefaultLoop() {
    g_main_loop_quit(loop_);
    g_main_context_wakeup(nullptr);
    thread_.join();
    g_main_loop_unref(loop_);
  }
  std::thread::id thread_id() const { return thread_id_; }

  // Keeps the loop inside one dispatch until the returned promise is set.
  std::promise<void>& hold_in_a_dispatch() {
    g_idle_add_once(
        [](gpointer self) {
          auto* loop = static_cast<DefaultLoop*>(self);
          loop->in_dispatch_.set_value();
          loop->release_.get_future().wait();
        },
        this);
    in_dispatch_.get_future().wait();
    return release_;
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
  std::thread::id thread_id_;
  std::promise<void> in_dispatch_;
  std::promise<void> release_;
};

}  // namespace

TEST(DefaultContextChange, RunsOnTheCallerWhenNobodyIteratesTheDefaultContext) {
  std::thread::id ran_on;
  EXPECT_TRUE(run_outside_default_dispatch([&] { ran_on = std::this_thread::get_id(); }, 200ms));
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(DefaultContextChange, RunsOnTheThreadIteratingTheDefaultContextAndIsWaitedFor) {
  DefaultLoop loop;
  std::thread::id ran_on;
  std::atomic<bool> finished{false};
  const bool ran = run_outside_default_dispatch(
      [&] {
        std::this_thread::sleep_for(20ms);  // the caller must wait for the end, not the start
        ran_on = std::this_thread::get_id();
        finished = true;
      },
      2s);
  EXPECT_TRUE(ran);
  EXPECT_TRUE(finished);
  EXPECT_EQ(ran_on, loop.thread_id());
}

TEST(DefaultContextChange, AChangeTheLoopDidNotTakeUpInTimeNeverRuns) {
  DefaultLoop loop;
  std::promise<void>& release = loop.hold_in_a_dispatch();
  std::atomic<bool> ran{false};
  EXPECT_FALSE(run_outside_default_dispatch([&] { ran = true; }, 30ms));
  release.set_value();
  // The loop goes on to what was queued after: the abandoned change comes first.
  std::promise<void> drained;
  g_idle_add_once([](gpointer promise) { static_cast<std::promise<void>*>(promise)->set_value(); },
                  &drained);
  drained.get_future().wait();
  EXPECT_FALSE(ran);
}
