// Reads the word under a screen point of the running desktop through the
// linux backend, as Quarn's taps do, a number of times, and prints what each
// read gave and how long it took, then the median. For measuring real
// applications by hand:
//
//   input_linux_read_probe [-n ROUNDS] [-p PAUSE_MS] [-w] X Y [X Y ...]
//
// -w warms the connection for every application first, as Quarn does at start.
// reads every point in turn, ROUNDS times over (10 by default), with a pause
// between reads (100 ms by default). DISPLAY and DBUS_SESSION_BUS_ADDRESS
// name the desktop. The first line is the time the accessibility connection
// took to open.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quarn/input/linux.hpp"
#include "quarn/input/uia_thread.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string describe(const quarn::input::UiaPointResult& result) {
  using namespace quarn::input;
  if (const auto* word = std::get_if<UiaWord>(&result)) {
    const char* source = word->source == WordSource::TextPattern ? "text"
                         : word->source == WordSource::Value     ? "value"
                                                                 : "name";
    return std::string("word(") + source + ") \"" + word->word + "\" sentence \"" +
           word->sentence.value_or("-") + "\"";
  }
  if (const auto* region = std::get_if<UiaRegion>(&result)) {
    if (!region->unplaced_text) return "region (recognition)";
    return "region (recognition) with its text, " +
           std::to_string(region->unplaced_text->size()) + " bytes";
  }
  if (std::holds_alternative<UiaPassword>(result)) return "password";
  return "nothing";
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  int pause_ms = 100;
  bool warm = false;
  std::vector<std::pair<double, double>> points;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-w") {
      warm = true;
    } else if ((arg == "-n" || arg == "-p") && i + 1 < argc) {
      (arg == "-n" ? rounds : pause_ms) = std::max(0, std::atoi(argv[++i]));
    } else if (i + 1 < argc) {
      points.emplace_back(std::atof(argv[i]), std::atof(argv[i + 1]));
      ++i;
    }
  }
  if (points.empty() || rounds < 1) {
    std::fprintf(stderr, "usage: %s [-n ROUNDS] [-p PAUSE_MS] [-w] X Y [X Y ...]\n", argv[0]);
    return 2;
  }

  const Clock::time_point opening = Clock::now();
  auto backends = quarn::input::linux_backend::make_backends();
  auto uia = quarn::input::UiaThreadHandle::spawn(backends.automation, backends.windows);
  if (!uia) {
    std::fprintf(stderr, "%s\n", uia.error().display().c_str());
    return 1;
  }
  std::printf("open %.1f ms\n", milliseconds_since(opening));
  if (warm) {
    const Clock::time_point warming = Clock::now();
    uia->warm(0);
    // A request sent once the warm-up is under way is answered after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)uia->selection();
    std::printf("warm %.1f ms\n", milliseconds_since(warming));
  }

  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    for (const auto& [x, y] : points) {
      const Clock::time_point start = Clock::now();
      auto reply = uia->text_at_point(x, y);
      const double took = milliseconds_since(start);
      times.push_back(took);
      const std::string what = reply
                                   ? describe(reply->result) + (reply->retried ? " (retried)" : "")
                                   : std::string(quarn::input::uia_read_error_text(reply.error()));
      std::printf("%2d %4.0f,%-4.0f %7.1f ms  %s\n", round, x, y, took, what.c_str());
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("reads %zu, median %.1f ms, min %.1f ms, max %.1f ms\n", times.size(),
              times[times.size() / 2], times.front(), times.back());
  return 0;
}
