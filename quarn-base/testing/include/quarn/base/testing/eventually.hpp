#pragma once
// Waits on a condition another thread brings about, for tests.

#include <chrono>
#include <functional>
#include <thread>

namespace quarn::testing {

// Polls until `done` holds or ten seconds have passed; says whether it held.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace quarn::testing
