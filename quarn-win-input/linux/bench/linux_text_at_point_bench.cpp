// The linux backend's text-at-point read on a virtual desktop: a GTK window
// with known text read through AT-SPI, from the request to the reply (the
// median of 20 reads is the figure to look at).
#include <benchmark/benchmark.h>

#include <thread>

#include "quarn/base/testing/bench_rounds.hpp"
#include "quarn/input/linux.hpp"
#include "quarn/input/testing/desktop_session.hpp"
#include "quarn/input/uia_thread.hpp"

namespace quarn::input {
namespace {

// The order of the members matters: they are destroyed from the last to the first, so the
// automation thread goes before the window it reads and the window before its session.
struct Desktop {
  std::unique_ptr<testing::DesktopSession> session;
  std::unique_ptr<testing::TextWindow> window;
  std::optional<UiaThreadHandle> uia;
  // Empty when the setup went through. Otherwise it says which step failed, and the members set
  // after that step stay empty.
  std::string error;
  Point point;
};

Desktop& desktop() {
  // Built on the first call and kept until the program ends, so starting the desktop is not part
  // of the measured time.
  static Desktop desktop = [] {
    Desktop d;
    auto session = testing::DesktopSession::start();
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
    auto backends = linux_backend::make_backends();
    auto uia = UiaThreadHandle::spawn(backends.automation, backends.windows);
    if (!uia) {
      d.error = uia.error().display();
      return d;
    }
    d.uia.emplace(std::move(*uia));
    auto rect = d.window->locate("lazy");
    // The middle of the word, so that small differences in layout don't move the point onto a
    // neighbour.
    d.point = {rect->centre_x(), rect->y + rect->height / 2};
    // Waits at most about 5 seconds between tries (50 times 100 ms). Running out sets no error;
    // the benchmark then reports that no word was read.
    for (int attempt = 0; attempt < 50; ++attempt) {  // until the window has registered
      auto reply = d.uia->text_at_point(d.point.x, d.point.y);
      if (reply && std::holds_alternative<UiaWord>(reply->result)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return d;
  }();
  return desktop;
}

void BM_LinuxTextAtPoint(benchmark::State& state) {
  Desktop& d = desktop();
  if (!d.error.empty()) {
    state.SkipWithError(("no virtual desktop: " + d.error).c_str());
    return;
  }
  for (auto _ : state) {
    auto reply = d.uia->text_at_point(d.point.x, d.point.y);
    if (!reply || !std::holds_alternative<UiaWord>(reply->result)) {
      state.SkipWithError("no word was read");
      break;
    }
  }
}
// With one iteration each repetition is a single read, so the median is taken over reads and not
// over averages. Real time is used because the work happens on other threads and in another
// process.
BENCHMARK(BM_LinuxTextAtPoint)
    ->Iterations(1)
    ->Repetitions(quarn::testing::bench_rounds(20))
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn::input
