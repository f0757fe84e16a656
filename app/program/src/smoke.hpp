#pragma once
// The smoke test ("--smoke-test"): a self-check of a fully started program.
// It waits for the panel, toast and overlay pages to report ready, notes the
// languages, recognition packs and shortcuts, reads the text at the centre
// of the primary monitor as a tap would, opens a real panel lookup of a
// fixed word, checks that the panel stays up and ends the process with 0
// (PASS) or 1 (FAIL). Every line is appended to "smoke.log" in the log
// folder and logged as "smoke: <line>". The whole check has 90 seconds.

#include <chrono>
#include <string_view>

#include "quarn/base/task.hpp"

namespace quarn::app {

class App;

inline constexpr std::string_view kSmokeBanner = "Quarn 0.1.0 smoke test";
inline constexpr std::chrono::seconds kSmokeDeadline{90};
inline constexpr std::string_view kSmokeWord = "serendipity";

// Appends the line to smoke.log (errors ignored) and logs it.
void append_smoke_log(const App& app, std::string_view line);

// The smoke-test task; it ends by asking the shell to exit with its verdict.
Task<void> run_smoke_test(App& app);

}  // namespace quarn::app
