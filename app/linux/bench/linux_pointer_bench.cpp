// The text under the pointer on this machine's desktop (a virtual display, a
// GTK window of known text): a word read through AT-SPI, from the request to
// the capture; and the recognition fallback through X11 capture and
// tesseract, without the time tesseract itself takes. The medians of 20
// reads are the figures to look at.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "quarn/app/flow/trigger/pointer_text.hpp"
#include "quarn/app/linux_platform.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/engine_stopwatch.hpp"
#include "quarn/base/testing/bench_rounds.hpp"
#include "quarn/input/testing/desktop_session.hpp"

namespace quarn::app {
namespace {

using Clock = std::chrono::steady_clock;

struct Desktop {
  std::unique_ptr<input::testing::DesktopSession> session;
  std::unique_ptr<input::testing::TextWindow> window;
  std::shared_ptr<PlatformLayer> platform;
  std::shared_ptr<testing::EngineStopwatch> engines;
  CaptureRequest request;
  input::Point point;
  std::string error;
};

Desktop& desktop() {
  static Desktop desktop = [] {
    Desktop d;
    auto session = input::testing::DesktopSession::start();
    if (!session) {
      d.error = session.error();
      return d;
    }
    d.session = std::move(*session);
    d.session->export_environment();
    auto window = d.session->open_text_window(
        "The quick brown fox jumps over the lazy dog. It was not amused at all.\n"
        "A second paragraph follows here, with a few more words in it.");
    if (!window) {
      d.error = window.error();
      return d;
    }
    d.window = std::move(*window);
    auto backends = linux_platform_backends();
    // The read's deadlines then leave out tesseract's own time, which a
    // loaded machine stretches past them.
    d.engines = testing::EngineStopwatch::install(backends);
    auto [events, receiver] = input_event_channel();
    d.platform = start_input_platform(std::move(events), std::move(backends));
    core::Settings settings;
    d.request = build_capture_request(installed_ocr_languages(*d.platform), settings, {"en"});
    const auto rect = d.window->locate("lazy");
    d.point = {rect->centre_x(), rect->y + rect->height / 2};
    for (int attempt = 0; attempt < 50; ++attempt) {  // until the window has registered
      auto outcome = read_text_under_pointer(*d.platform, {}, d.request, d.point.x, d.point.y);
      if (outcome.kind == CaptureOutcome::Kind::Acquired && outcome.capture->trace.size() == 1) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return d;
  }();
  return desktop;
}

void BM_LinuxWordFromAtSpi(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.error.empty()) return state.SkipWithError(("no virtual desktop: " + d.error).c_str());
  for (auto _ : state) {
    auto outcome = read_text_under_pointer(*d.platform, {}, d.request, d.point.x, d.point.y);
    if (outcome.kind != CaptureOutcome::Kind::Acquired) state.SkipWithError("nothing read");
  }
}
BENCHMARK(BM_LinuxWordFromAtSpi)
    ->Iterations(1)
    ->Repetitions(quarn::testing::bench_rounds(20))
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_LinuxWordFromTesseractWithoutTheEngine(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.error.empty()) return state.SkipWithError(("no virtual desktop: " + d.error).c_str());
  if (d.request.ocr_languages.empty()) return state.SkipWithError("no tesseract language");
  const auto uia = std::exchange(d.platform->uia, nullptr);
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto engines_before = d.engines->spent();
    auto outcome = read_text_under_pointer(*d.platform, {}, d.request, d.point.x, d.point.y);
    const auto total = Clock::now() - start;
    const auto in_engine = d.engines->spent() - engines_before;
    if (outcome.kind != CaptureOutcome::Kind::Acquired) {
      state.SkipWithError(("nothing read: " + std::string(outcome.message)).c_str());
    }
    state.SetIterationTime(std::chrono::duration<double>(total - in_engine).count());
    state.counters["engine_ms"] = std::chrono::duration<double, std::milli>(in_engine).count();
  }
  d.platform->uia = uia;
}
BENCHMARK(BM_LinuxWordFromTesseractWithoutTheEngine)
    ->Iterations(1)
    ->Repetitions(quarn::testing::bench_rounds(20))
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn::app
