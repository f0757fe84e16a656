#pragma once
// A runtime, an HTTP client and a service double for provider tests, and a
// helper that runs one request operation and collects what reached the sink.

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/testing/run_task.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"
#include "quarn/tools/service_double.hpp"
#include "support/stream_events.hpp"

namespace quarn::lookup::testing {

struct Outcome {
  std::vector<StreamEvent> events;
  Result<void, LookupError> result;
};

class ProviderTest : public ::testing::Test {
 protected:
  // Runs the operation that `start(sink)` creates and waits for its result.
  template <typename Start>
  Outcome run(Start start) {
    auto events = std::make_shared<std::vector<StreamEvent>>();
    Result<void, LookupError> result =
        quarn::testing::run_task(runtime, [&]() -> Task<Result<void, LookupError>> {
          // Named, not a temporary inside the co_await: GCC 12 destroys such
          // temporaries twice.
          StreamSink sink = [events](StreamEvent event) { events->push_back(std::move(event)); };
          ProviderOperation operation = start(std::move(sink));
          co_return co_await std::move(operation);
        });
    return {*events, std::move(result)};
  }

  Runtime runtime{quarn::testing::test_runtime_options()};
  std::shared_ptr<net::HttpClient> client = std::make_shared<net::HttpClient>(runtime);
  tools::ServiceDouble server;
};

}  // namespace quarn::lookup::testing
