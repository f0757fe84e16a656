#pragma once
// The program's entry: the log, the choice of mode, the shell and its
// handlers, the single instance and the event loop.
//
// In this order: "--help", "--version" and an unknown option are answered
// on the console and end the run; the log folder is created and a log sink
// installed that keeps its lines until the log file is chosen; "--probe"
// runs the console probe; otherwise the application context is built on a thread with an
// 8 MiB stack, the shell is created and given its handlers, and the single
// instance is claimed. A later launch hands its command line to the running
// instance and ends with exit code 0, without rotating the shared log. The
// running instance rotates "quarn.log" when it is larger than 5,000,000
// bytes, opens it for appending and runs the event loop until an exit
// request with a code ends it.
//
// Exit codes: 0 after Quit, after the probe, the help, the version and for
// a later launch; 2 for an unknown option; 0 or 1 from the smoke test; 101
// when start-up fails, with the reason on standard error and as an ERROR
// line in the log, and, where a display is there, in a window that also
// names the file concerned and what the user can do. A start that fails
// takes back the log file and the folders it made when it could write
// nothing into them (a full disk).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/app/program/app.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/app_context.hpp"

namespace quarn::app {

inline constexpr std::uint64_t kLogRotationBytes = 5'000'000;
inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;
inline constexpr int kExitFatal = 101;

// The log folder: "logs" in the per-user data folder, else "quarn-logs" in
// the temporary folder. Computed anew on every call; creates nothing.
std::filesystem::path log_dir(const shell::EnvironmentReader& environment);

// Moves "quarn.log" to "quarn.old.log" (replacing it) when it is larger than
// kLogRotationBytes. A missing file or a failed rename leaves things as they
// are. Returns whether it moved the file.
bool rotate_log(const std::filesystem::path& folder);

// The process-wide log's writer: it keeps lines in memory until `attach`
// names the file (or standard error), then writes them there, in order.
class StartupLogWriter final : public log::Writer {
 public:
  Result<void, BaseError> write(std::string_view line) override;
  // Lines from now on go to `writer`, the kept ones first.
  void attach(std::unique_ptr<log::Writer> writer);

 private:
  std::mutex mutex_;
  std::string pending_;
  std::unique_ptr<log::Writer> writer_;
};

// Opens "quarn.log" in the folder for appending; standard error when it
// cannot be opened.
std::unique_ptr<log::Writer> open_log_file(const std::filesystem::path& folder);

// The folders that creating `folder` makes: itself and its missing parents,
// deepest first.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder);

// After a start that failed: removes "quarn.log" from the folder when it is
// empty and was not there before (`log_was_there`), then each of
// `made_folders` (deepest first) while it is empty. What holds anything stays.
void take_back_unwritten(const std::filesystem::path& log_folder, bool log_was_there,
                         const std::vector<std::filesystem::path>& made_folders);

struct EntryOptions {
  Launch launch;
  ProgramParts parts;
  RuntimeOptions runtime;
  // Builds the application context (on the large-stack thread).
  std::function<shell::AppContext()> build_context;
  // Creates the shell from the context.
  std::function<Result<std::unique_ptr<shell::Shell>, shell::ShellError>(Runtime& runtime,
                                                                         shell::AppContext context)>
      make_shell;
  // Where fatal start-up errors are reported besides the log.
  std::function<void(std::string_view line)> report_fatal;
  // Shows why the start failed in a window (its title, first line and text)
  // when a display is there, and returns once the user has closed it. Not
  // called for "--smoke-test", which never waits for a reader.
  std::function<void(const std::string& title, const std::string& headline,
                     const std::string& body)>
      show_start_failure;
  // Runs the console probe (the "--probe" mode) and returns when it ends.
  std::function<void(const std::filesystem::path& log_dir)> run_probe;
};

// The parts this build runs with: a platform without desktop services (the
// program's entry hands in this machine's), the program's flow and its input
// dispatcher, and the account driver.
ProgramParts standard_parts();

// The "--probe" mode: opens "probe.log" in the folder (the probe runs without
// it when it cannot be opened) and runs the probe on this thread.
void run_console_probe(const std::filesystem::path& log_dir, const PlatformStarter& start_platform);

// Runs the program; returns the process's exit code.
int run_program(EntryOptions options);

// Gives the shell the program's handlers: later launches, window events,
// run events, the pages' commands, the tray's menu and icon.
void connect_shell_handlers(App& app);

// The run-event handler: refuses an exit request without a code, so the
// program stays in the tray when its last window closes.
void on_run_event(shell::RunEvent& event);

}  // namespace quarn::app
