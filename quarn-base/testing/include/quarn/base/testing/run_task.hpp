#pragma once
// Runs one task on a runtime with real worker threads and waits for its value
// on the test's thread.

#include <future>
#include <utility>

#include "quarn/base/runtime.hpp"

namespace quarn::testing {

inline RuntimeOptions test_runtime_options() {
  RuntimeOptions options;
  options.worker_threads = 2;
  options.blocking_threads = 4;
  return options;
}

template <typename Make, typename T = typename std::invoke_result_t<Make&>::value_type>
T run_task(Runtime& runtime, Make make) {
  std::promise<T> promise;
  std::future<T> future = promise.get_future();
  runtime.spawn([&]() -> Task<void> { promise.set_value(co_await make()); });
  return future.get();
}

}  // namespace quarn::testing
