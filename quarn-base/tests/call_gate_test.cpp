#include "quarn/base/call_gate.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace quarn {
namespace {

using namespace std::chrono_literals;

TEST(CallGate, ClosingWaitsForEveryCallInsideAndRefusesTheNewOnes) {
  CallGate gate;
  CallGate::Pass first = gate.enter();
  CallGate::Pass second = gate.enter();
  ASSERT_TRUE(first && second);
  auto closing = std::async(std::launch::async, [&gate] { gate.close(); });
  while (gate.enter()) std::this_thread::yield();  // until the close has begun

  EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout) << "two calls are inside";
  CallGate::Pass moved = std::move(first);
  first = CallGate::Pass();
  EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout) << "a moved pass still counts";
  moved = CallGate::Pass();
  EXPECT_EQ(closing.wait_for(50ms), std::future_status::timeout) << "one call is inside";
  second = CallGate::Pass();
  closing.get();

  EXPECT_FALSE(gate.enter());
  gate.close();  // again: returns at once
}

TEST(CallGate, TheLastCallHasLeftEntirelyWhenTheCloseReturns) {
  // The owner frees the gate as soon as its close returns; under the address
  // checker, a leaving call that still touched the gate then would be caught.
  for (int round = 0; round < 100; ++round) {
    auto gate = std::make_unique<CallGate>();
    std::thread leaving([pass = gate->enter()]() mutable { pass = CallGate::Pass(); });
    gate->close();
    gate.reset();
    leaving.join();
  }
}

}  // namespace
}  // namespace quarn
