#pragma once
// The time recognition engines spend recognising (and loading their
// language models), and a clock that stands still meanwhile. A read's deadlines on that clock bound only the work
// around the engines, so a read on a loaded machine is not given up because
// tesseract itself was slow there; what is measured or checked is the rest.
//
//   auto stopwatch = testing::EngineStopwatch::install(backends);
//   ... start_input_platform(events, std::move(backends)) ...
//   const auto before = stopwatch->spent();

#include <memory>
#include <mutex>

#include "quarn/app/model/platform.hpp"
#include "quarn/input/clock.hpp"
#include "quarn/media/ocr.hpp"

namespace quarn::app::testing {

class EngineStopwatch {
 public:
  // Wraps the backends' recognizer and clock with ones that time the engines
  // and stand still while one runs.
  static std::shared_ptr<EngineStopwatch> install(PlatformBackends& backends);

  // Time during which at least one engine was at work, up to now.
  input::Duration spent() const;

  void engine_started();
  void engine_finished();

 private:
  mutable std::mutex mutex_;
  input::Duration finished_{};
  int running_ = 0;
  input::MonotonicTime since_{};  // when `running_` last went from 0 to 1
};

}  // namespace quarn::app::testing
