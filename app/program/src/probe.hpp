#pragma once
// The console probe ("--probe"): it starts only the platform layer, prints
// what it finds about the environment and then, for every tap of the
// trigger key, what the pointer read found, how, in which application and
// how long it took. Every line goes to standard output and is appended to
// "probe.log" in the log folder. It runs until the input-event channel
// closes or the user ends it with Ctrl+C.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "quarn/app/model/capture.hpp"
#include "quarn/app/program/app.hpp"

namespace quarn::app {

inline constexpr std::string_view kProbeBanner =
    "Quarn probe 0.1.0 — tap Ctrl over text in any app; Ctrl+C in this console to stop.";

// Writes one line to `out` and, when open, to `file`; errors are ignored.
void probe_line(std::FILE* out, std::FILE* file, std::string_view line);

struct ProbeOptions {
  std::filesystem::path log_path;  // "probe.log", for the header line
  std::FILE* log_file = nullptr;   // open for appending, or null
  std::FILE* out = stdout;
  PlatformStarter start_platform;
  // The monotonic clock that times each read.
  std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
};

// Runs the probe on the calling thread until the input channel closes.
void run_probe(const ProbeOptions& options);

// The block printed for one tap's outcome.
std::vector<std::string> probe_tap_lines(std::string_view app_name, std::uint64_t elapsed_ms,
                                         const CaptureOutcome& outcome);

}  // namespace quarn::app
