// The entry: the log folder, its rotation by the running instance only, the
// log's lines, the probe switch and the exit codes.

#include "quarn/app/program/entry.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "command_line.hpp"
#include "program_parts.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/store/store.hpp"
#include "quarn/store/testing/database.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using quarn::testing::read_file;

void write_bytes(const fs::path& path, std::size_t size, char fill = 'x') {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << std::string(size, fill);
}

shell::EnvironmentReader variables(std::map<std::string, std::string> values) {
  return [values](std::string_view name) -> std::optional<std::string> {
    auto found = values.find(std::string(name));
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(LogDir, IsInThePerUserDataFolderElseInTheTemporaryFolder) {
  const fs::path temp = fs::temp_directory_path() / "quarn-logs";
  const std::pair<std::map<std::string, std::string>, fs::path> cases[] = {
      {{{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ada"}}, "/data/app.quarn.Quarn/logs"},
      {{{"HOME", "/home/ada"}}, "/home/ada/.local/share/app.quarn.Quarn/logs"},
      {{{"XDG_DATA_HOME", "relative"}, {"HOME", "/home/ada"}},
       "/home/ada/.local/share/app.quarn.Quarn/logs"},
      {{{"XDG_DATA_HOME", ""}, {"HOME", ""}}, temp},
      {{}, temp},
  };
  for (const auto& [values, expected] : cases) EXPECT_EQ(log_dir(variables(values)), expected);
}

TEST(RotateLog, MovesOnlyALogLargerThanFiveMillionBytes) {
  TempDir temp;
  const fs::path log = temp.path() / "quarn.log", old = temp.path() / "quarn.old.log";
  EXPECT_FALSE(rotate_log(temp.path()));  // no log yet

  write_bytes(log, kLogRotationBytes);
  EXPECT_FALSE(rotate_log(temp.path()));
  EXPECT_EQ(fs::file_size(log), kLogRotationBytes);

  write_bytes(old, 10, 'o');
  write_bytes(log, kLogRotationBytes + 1);
  EXPECT_TRUE(rotate_log(temp.path()));
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(fs::file_size(old), kLogRotationBytes + 1);  // the older one was replaced
}

TEST(StartupLogWriter, KeepsLinesUntilTheFileIsChosenAndThenWritesThemInOrder) {
  TempDir temp;
  StartupLogWriter writer;
  ASSERT_TRUE(writer.write("one\n"));
  ASSERT_TRUE(writer.write("two\n"));
  EXPECT_FALSE(fs::exists(temp.path() / "quarn.log"));
  writer.attach(open_log_file(temp.path()));
  ASSERT_TRUE(writer.write("three\n"));
  EXPECT_EQ(read_file(temp.path() / "quarn.log"), "one\ntwo\nthree\n");
}

TEST(OnRunEvent, RefusesOnlyAnExitWithoutCode) {
  shell::RunEvent last_window_closed = shell::RunExitRequested{std::nullopt};
  on_run_event(last_window_closed);
  EXPECT_TRUE(std::get<shell::RunExitRequested>(last_window_closed).prevented);
  shell::RunEvent quit = shell::RunExitRequested{0};
  on_run_event(quit);
  EXPECT_FALSE(std::get<shell::RunExitRequested>(quit).prevented);
}

// The program run on the headless shell with the fakes; the fake account's
// task plays the user choosing Quit.
class RunProgram : public ::testing::Test {
 protected:
  fs::path logs() const { return temp.path() / "xdg" / "app.quarn.Quarn" / "logs"; }
  fs::path data() const { return temp.path() / "xdg" / "app.quarn.Quarn"; }

  EntryOptions options(std::vector<std::string> args, bool another_instance = false) {
    EntryOptions entry;
    entry.launch = Launch{std::move(args), "/",
                          variables({{"XDG_DATA_HOME", (temp.path() / "xdg").string()}})};
    entry.parts.start_platform = testing::fake_platform_starter(platform, record);
    entry.parts.make_flow = &make_program_flow;
    entry.parts.make_account = [this](App& app, const AccountInputs&) {
      account->set_on_watch([&app] { app.shell().request_exit(0); });
      return std::shared_ptr<AccountDriver>(account);
    };
    entry.build_context = [] { return shell::AppContext{}; };
    entry.make_shell = [this, another_instance](Runtime& runtime, shell::AppContext)
        -> Result<std::unique_ptr<shell::Shell>, shell::ShellError> {
      if (refuse_shell)
        return fail(shell::ShellError(shell::ShellError::Kind::no_display,
                                      "no display to show windows on"));
      return std::make_unique<shell::HeadlessShell>(
          runtime, shell::HeadlessOptions{.drive_runtime = workers == 0,
                                          .another_instance_running = another_instance,
                                          .data_dir = data(),
                                          .on_destroy = [this, &runtime] {
                                            tasks_when_the_shell_went = runtime.live_tasks();
                                            shell_gone = true;
                                          }});
    };
    entry.runtime.worker_threads = workers;
    entry.report_fatal = [this](std::string_view line) { fatal.emplace_back(line); };
    entry.show_start_failure = [this](const std::string& title, const std::string& headline,
                                      const std::string& body) {
      shown.push_back({title, headline, body});
    };
    entry.run_probe = [this](const fs::path& folder) { probed.push_back(folder); };
    return entry;
  }

  TempDir temp;
  std::shared_ptr<testing::FakePlatform> platform = std::make_shared<testing::FakePlatform>();
  std::shared_ptr<testing::PlatformRecord> record = std::make_shared<testing::PlatformRecord>();
  std::shared_ptr<testing::FakeAccountDriver> account =
      std::make_shared<testing::FakeAccountDriver>();
  bool refuse_shell = false;
  unsigned workers = 0;  // of the runtime; with 0 the shell runs the tasks
  std::optional<std::size_t> tasks_when_the_shell_went;
  std::atomic<bool> shell_gone = false;
  std::vector<bool> ended_before_the_shell;
  std::vector<std::string> fatal;
  struct Shown {
    std::string title, headline, body;
  };
  std::vector<Shown> shown;  // the windows telling why the start failed
  std::vector<fs::path> probed;
};

TEST_F(RunProgram, TheRunningInstanceRotatesItsLogAndRunsUntilQuit) {
  write_bytes(logs() / "quarn.log", kLogRotationBytes + 1);
  platform->desktop->scheme_failure = media::SystemError(media::SystemError::Shell{5});  // a line
  // The desktop's accessibility already on: Quarn has nothing to switch on and to log.
  platform->input.accessibility_setting->set({.enabled = true, .screen_reader = true});
  EntryOptions entry = options({"/opt/quarn", "--autostart"});
  // The line comes from the scheme's registration, which runs beside
  // start-up: Quit waits for it (at most ten seconds).
  entry.parts.make_account = [this](App& app, const AccountInputs&) {
    account->set_on_watch([this, &app] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (read_file(logs() / "quarn.log").find(" WARN ") == std::string::npos &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      app.shell().request_exit(0);
    });
    return std::shared_ptr<AccountDriver>(account);
  };
  EXPECT_EQ(run_program(std::move(entry)), 0);
  EXPECT_TRUE(fatal.empty());
  EXPECT_EQ(fs::file_size(logs() / "quarn.old.log"), kLogRotationBytes + 1);
  // Every line: UTC time with microseconds, the level in five columns, the message.
  std::istringstream lines(read_file(logs() / "quarn.log"));
  const std::regex line_form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ( INFO| WARN|ERROR) \S.*)");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, line_form)) << line;
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(account->count("run_account_watch"), 1u);
}

TEST_F(RunProgram, EveryTaskHasEndedBeforeTheShellGoes) {
  // A task like the sync loop, waiting for its next run when Quit comes, that
  // uses the shell as it ends.
  struct UsesTheShellAsItEnds {
    std::vector<bool>& ended_before_the_shell;
    const std::atomic<bool>& shell_gone;
    ~UsesTheShellAsItEnds() { ended_before_the_shell.push_back(!shell_gone); }
  };
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    workers = threads;
    shell_gone = false;
    tasks_when_the_shell_went.reset();
    ended_before_the_shell.clear();
    EntryOptions entry = options({"/opt/quarn"});
    entry.parts.make_account = [this](App& app, const AccountInputs&) {
      account->set_on_watch([this, &app] {
        // Quit is asked from inside the task, so that it has begun: a task
        // ended before its first step holds nothing that could outlive the shell.
        app.runtime().spawn([this, &app]() -> Task<void> {
          UsesTheShellAsItEnds uses{ended_before_the_shell, shell_gone};
          app.shell().request_exit(0);
          co_await app.runtime().clock().sleep(std::chrono::hours(1));
        });
      });
      return std::shared_ptr<AccountDriver>(account);
    };
    EXPECT_EQ(run_program(std::move(entry)), 0);
    EXPECT_EQ(tasks_when_the_shell_went, 0u);
    EXPECT_EQ(ended_before_the_shell, std::vector<bool>{true});
  }
}

TEST_F(RunProgram, ALaterLaunchHandsOverWithoutTouchingTheRunningInstancesLog) {
  write_bytes(logs() / "quarn.log", kLogRotationBytes + 1);
  EXPECT_EQ(run_program(options({"/opt/quarn", "quarn://auth?grant=a"}, true)), 0);
  EXPECT_EQ(fs::file_size(logs() / "quarn.log"), kLogRotationBytes + 1);
  EXPECT_FALSE(fs::exists(logs() / "quarn.old.log"));
  // It opened no store and started no platform.
  EXPECT_EQ(record->starts, 0);
  EXPECT_FALSE(fs::exists(data() / "quarn.db"));
}

TEST_F(RunProgram, TheProbeSwitchInAnyPositionRunsTheProbeAndNothingElse) {
  write_bytes(logs() / "quarn.log", kLogRotationBytes + 1);
  struct Case {
    std::vector<std::string> args;
    bool probes;
    int exit_code;
  };
  // A near miss is an unknown option: refused, and nothing runs.
  const Case cases[] = {
      {{"/opt/quarn", "--probe"}, true, 0},
      {{"--probe"}, true, 0},
      {{"/opt/quarn", "--autostart", "--probe"}, true, 0},
      {{"/opt/quarn", "--Probe"}, false, kExitUsage},
      {{"/opt/quarn", "--probe=1"}, false, kExitUsage},
  };
  for (const auto& [args, probes, exit_code] : cases) {
    probed.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_program(options(args)), exit_code) << args.back();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(probed.size(), probes ? 1u : 0u) << args.back();
    if (probes) {
      EXPECT_EQ(probed.front(), logs());
      // The probe leaves the log of a running instance alone.
      EXPECT_EQ(fs::file_size(logs() / "quarn.log"), kLogRotationBytes + 1);
    }
  }
}

TEST_F(RunProgram, AFatalStartUpErrorEndsWithCode101OnStandardErrorAndInTheLog) {
  refuse_shell = true;
  EXPECT_EQ(run_program(options({"/opt/quarn"})), kExitFatal);
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0], "Quarn could not start: no display to show windows on");
  EXPECT_NE(read_file(logs() / "quarn.log").find("ERROR Quarn could not start: no display"),
            std::string::npos);

  // A database of a newer schema stops the set-up; the platform is released.
  refuse_shell = false;
  fatal.clear();
  {
    auto store = store::Store::open((data() / "quarn.db").string());
    ASSERT_TRUE(store);
    ASSERT_TRUE(store::testing::execute(**store, "PRAGMA user_version=7"));
  }
  EXPECT_EQ(run_program(options({"/opt/quarn"})), kExitFatal);
  ASSERT_EQ(fatal.size(), 1u);
  EXPECT_EQ(fatal[0],
            "Quarn could not start: the database is at schema version 7, newer than this build "
            "understands (1)");
  EXPECT_EQ(record->starts, 1);
  EXPECT_TRUE(record->layer.expired());
  EXPECT_NE(read_file(logs() / "quarn.log").find(" ERROR Quarn could not start: the database"),
            std::string::npos);
}

TEST_F(RunProgram, AStartOverAnUnreadableNotebookFileShowsWhyWhereAndWhatToDoAndLeavesTheFile) {
  const fs::path database = data() / "quarn.db";
  write_bytes(database, 4096, 'g');  // no database
  const std::string before = read_file(database);
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"/opt/quarn"}, true},
      {{"/opt/quarn", "--autostart"}, true},  // started at login
      {{"/opt/quarn", "--smoke-test"}, false},
  };
  for (const auto& [args, window] : cases) {
    SCOPED_TRACE(args.back());
    fatal.clear();
    shown.clear();
    EXPECT_EQ(run_program(options(args)), kExitFatal);
    EXPECT_EQ(fatal, std::vector<std::string>{
                         "Quarn could not start: database error: file is not a database"});
    ASSERT_EQ(shown.size(), window ? 1u : 0u);
    if (window) {
      EXPECT_EQ(shown[0].title, "Quarn could not start");
      EXPECT_EQ(shown[0].headline, "Quarn could not start: it cannot read its notebook file.");
      EXPECT_NE(shown[0].body.find("Reason: database error: file is not a database"),
                std::string::npos);
      EXPECT_NE(shown[0].body.find("File: " + database.string() + "\n"), std::string::npos)
          << shown[0].body;
      EXPECT_NE(shown[0].body.find("The file was left as it is."), std::string::npos);
    }
    EXPECT_EQ(read_file(database), before);
    EXPECT_FALSE(fs::exists(database.string() + "-wal"));
    EXPECT_FALSE(fs::exists(database.string() + "-journal"));
  }
  // The log keeps its line: it is not taken back.
  EXPECT_NE(read_file(logs() / "quarn.log").find(" ERROR Quarn could not start: database error"),
            std::string::npos);
}

TEST(TakeBackUnwritten, RemovesOnlyAnEmptyNewLogAndTheEmptyFoldersTheStartMade) {
  struct Case {
    const char* name;
    bool log_was_there;
    std::string log;          // its content
    bool other_file_in_data;  // something else in the data folder
    bool log_stays, logs_stay, data_stays;
  };
  const Case cases[] = {
      {"a full disk: nothing could be written", false, "", false, false, false, false},
      {"the log holds the failure's line", false, "ERROR Quarn could not start\n", false, true,
       true, true},
      {"an empty log from an earlier run", true, "", false, true, true, true},
      {"the data folder holds a file", false, "", true, false, false, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir temp;
    const fs::path data = temp.path() / "share" / "app.quarn.Quarn", logs = data / "logs";
    const std::vector<fs::path> made = missing_folders(logs);
    EXPECT_EQ(made, (std::vector<fs::path>{logs, data, temp.path() / "share"}));
    fs::create_directories(logs);
    std::ofstream(logs / "quarn.log") << test.log;
    if (test.other_file_in_data) std::ofstream(data / "quarn.db") << "";
    take_back_unwritten(logs, test.log_was_there, made);
    EXPECT_EQ(fs::exists(logs / "quarn.log"), test.log_stays);
    EXPECT_EQ(fs::exists(logs), test.logs_stay);
    EXPECT_EQ(fs::exists(data), test.data_stays);
    EXPECT_TRUE(fs::exists(temp.path()));  // there before
  }
}

}  // namespace
}  // namespace quarn::app
