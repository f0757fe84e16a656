#pragma once
// The program's state for flow tests: a runtime without worker threads on a
// virtual clock (its tasks run when the test pumps or advances it), the
// headless shell, a real store file in a fresh folder, the platform layer
// started on the fakes, and a flow stand-in that records what the code under
// test asks of the panel, the toast and the tray.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/app/testing/start_time.hpp"
#include "quarn/app/testing/stub_flow.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app::testing {

// A folder under the system's temporary folder, removed with its contents.
using ScratchFolder = quarn::testing::TempDir;

inline RuntimeOptions virtual_runtime(std::shared_ptr<VirtualClock> clock) {
  RuntimeOptions options;
  options.worker_threads = 0;
  options.blocking_threads = 4;
  options.clock = std::move(clock);
  return options;
}

class FlowFixture {
 public:
  explicit FlowFixture(FakePlatformOptions options = {})
      : clock(VirtualClock::create(kStartMillis)),
        runtime(virtual_runtime(clock)),
        shell(runtime),
        fake(std::move(options)) {
    auto opened = store::Store::open((folder.path() / "quarn.db").string());
    EXPECT_TRUE(opened.has_value());
    state = std::make_shared<AppState>();
    state->shell = &shell;
    state->runtime = &runtime;
    auto [sender, receiver] = input_event_channel();
    events = std::move(receiver);
    state->platform = fake.start(std::move(sender));
    state->store = opened ? *opened : nullptr;
    state->flow = flow;
  }
  ~FlowFixture() {
    // Tasks that hold the state end before it goes.
    state.reset();
  }

  void set_settings(const core::Settings& settings) {
    std::unique_lock lock(state->settings_lock);
    state->settings = settings;
  }

  ScratchFolder folder;
  std::shared_ptr<VirtualClock> clock;
  Runtime runtime;
  shell::HeadlessShell shell;
  FakePlatform fake;
  std::shared_ptr<StubFlow> flow = std::make_shared<StubFlow>();
  InputReceiver events;  // what the platform's threads sent
  std::shared_ptr<AppState> state;
};

}  // namespace quarn::app::testing
