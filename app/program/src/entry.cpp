#include "quarn/app/program/entry.hpp"

#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "account_driver.hpp"
#include "command_line.hpp"
#include "links.hpp"
#include "memory_upkeep.hpp"
#include "probe.hpp"
#include "program_parts.hpp"
#include "quarn/app/commands/commands.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/base/thread.hpp"
#include "start_failure.hpp"
#include "tray.hpp"
#include "windows.hpp"

namespace quarn::app {

namespace fs = std::filesystem;

fs::path log_dir(const shell::EnvironmentReader& environment) {
  if (auto data = shell::app_data_dir(environment, shell::kAppFacts.identifier)) {
    return *data / "logs";
  }
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error || temp.empty()) temp = "/tmp";
  return temp / "quarn-logs";
}

bool rotate_log(const fs::path& folder) {
  std::error_code error;
  const fs::path log = folder / "quarn.log";
  auto size = fs::file_size(log, error);
  if (error || size <= kLogRotationBytes) return false;
  fs::rename(log, folder / "quarn.old.log", error);  // replaces an older one
  return !error;
}

Result<void, BaseError> StartupLogWriter::write(std::string_view line) {
  std::lock_guard lock(mutex_);
  if (!writer_) {
    pending_.append(line);
    return {};
  }
  return writer_->write(line);
}

void StartupLogWriter::attach(std::unique_ptr<log::Writer> writer) {
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
  if (!pending_.empty()) (void)writer_->write(pending_);
  pending_.clear();
}

std::unique_ptr<log::Writer> open_log_file(const fs::path& folder) {
  if (auto file = log::open_append_file(folder / "quarn.log")) return std::move(*file);
  return log::stderr_writer();
}

void on_run_event(shell::RunEvent& event) {
  if (auto* exit = std::get_if<shell::RunExitRequested>(&event); exit && !exit->code) {
    exit->prevent();
  }
}

ProgramParts standard_parts() {
  ProgramParts parts;
  parts.start_platform = [](InputSender events) {
    return start_input_platform(std::move(events), PlatformBackends{});
  };
  parts.make_account = &make_account_driver;
  parts.make_flow = &make_program_flow;
  parts.start_memory_upkeep = &start_memory_upkeep;
  return parts;
}

void run_console_probe(const fs::path& log_dir, const PlatformStarter& start_platform) {
  const fs::path path = log_dir / "probe.log";
  std::FILE* file = std::fopen(path.c_str(), "ab");
  run_probe(ProbeOptions{path, file, stdout, start_platform});
  if (file) std::fclose(file);
}

void connect_shell_handlers(App& app) {
  shell::Shell& desktop = app.shell();
  desktop.set_run_event_handler(&on_run_event);
  desktop.set_second_launch_handler(
      [&app](const std::vector<std::string>& args, const std::string& working_dir) {
        on_second_instance(app, args, working_dir);
      });
  desktop.set_window_event_handler([&app](const std::string& label, shell::WindowEvent& event) {
    handle_window_event(app, label, event);
  });
  // Until set-up has registered the state, the commands answer that Quarn
  // isn't ready yet.
  desktop.set_command_handler([&app](shell::Invocation& invocation) {
    return dispatch_ipc_command(app.state(), invocation);
  });
  desktop.set_menu_event_handler(
      [&app](const std::string& id) { handle_tray_menu_event(app, id); });
  desktop.set_tray_event_handler(
      [&app](const shell::TrayEvent& event) { on_tray_icon_event(app, event); });
}

std::vector<fs::path> missing_folders(const fs::path& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (fs::exists(at, error) || error) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  return missing;
}

void take_back_unwritten(const fs::path& log_folder, bool log_was_there,
                         const std::vector<fs::path>& made_folders) {
  std::error_code error;
  const fs::path log = log_folder / "quarn.log";
  if (!log_was_there && fs::is_regular_file(log, error) && fs::file_size(log, error) == 0 &&
      !error) {
    fs::remove(log, error);
  }
  // Deepest first; a folder that holds anything stops the walk.
  for (const fs::path& folder : made_folders) {
    if (!fs::is_directory(folder, error) || !fs::is_empty(folder, error) || error) break;
    if (!fs::remove(folder, error)) break;
  }
}

namespace {

bool has_probe_switch(const std::vector<std::string>& args) {
  // The program path counts too: "--probe" in any position.
  return std::find(args.begin(), args.end(), "--probe") != args.end();
}

// The log of this run: installed at once, keeping its lines until the file
// is chosen, and the previous process-wide sink put back at the end.
class RunLog {
 public:
  explicit RunLog(fs::path folder)
      : folder_(std::move(folder)), made_(missing_folders(folder_)), previous_(log::installed()) {
    std::error_code error;
    fs::create_directories(folder_, error);  // a failure shows when the file is opened
    auto writer = std::make_unique<StartupLogWriter>();
    writer_ = writer.get();
    log::install(std::make_shared<log::Sink>(std::move(writer)));
  }
  ~RunLog() { log::install(previous_); }

  // Opens quarn.log, rotating it first when this is the running instance.
  void open(bool rotate) {
    if (opened_) return;
    opened_ = true;
    if (rotate) rotate_log(folder_);
    std::error_code error;
    log_was_there_ = fs::exists(folder_ / "quarn.log", error) || error;
    writer_->attach(open_log_file(folder_));
  }

  // After a start that failed: what it made but could write nothing into
  // (a full disk) goes again.
  void take_back_unwritten() const {
    ::quarn::app::take_back_unwritten(folder_, !opened_ || log_was_there_, made_);
  }

 private:
  fs::path folder_;
  std::vector<fs::path> made_;  // the folders this run created, deepest first
  bool log_was_there_ = true;
  std::shared_ptr<log::Sink> previous_;
  StartupLogWriter* writer_ = nullptr;  // owned by the installed sink
  bool opened_ = false;
};

// Everything from the mode on; a start that fails leaves its reason in
// `failure`, after the line on standard error and in the log.
int start_and_run(EntryOptions& options, const fs::path& folder, RunLog& run_log,
                  std::optional<StartFailure>& failure) {
  const Launch& launch = options.launch;
  auto fatal = [&](const std::string& line, StartFailure why) {
    log::error(line);
    run_log.open(false);
    if (options.report_fatal) options.report_fatal(line);
    failure = std::move(why);
    return kExitFatal;
  };
  auto could_not_start = [&](StartFailure why) {
    const std::string line = "Quarn could not start: " + why.reason();
    return fatal(line, std::move(why));
  };

  if (has_probe_switch(launch.args)) {
    // The probe is no instance of the program: it never rotates the log
    // that a running instance writes to.
    run_log.open(false);
    if (options.run_probe) options.run_probe(folder);
    return 0;
  }

  // The application context, built on a thread with a large stack.
  std::optional<shell::AppContext> context;
  {
    auto thread = Thread::start({"quarn-context", kContextStackBytes}, [&] {
      try {
        context = options.build_context();
      } catch (...) {
        context.reset();
      }
    });
    if (!thread) {
      const std::string cause = "unable to create thread with 8MiB stack: " +
                                std::system_category().message(thread.error().code());
      return fatal(cause, StartFailure(cause));
    }
    thread->join();
  }
  if (!context) return could_not_start(StartFailure("the application context could not be built"));

  Runtime runtime(options.runtime);
  auto shell = options.make_shell(runtime, std::move(*context));
  if (!shell) return could_not_start(StartFailure(shell.error().display()));

  App app(**shell, runtime, launch, options.parts, folder);
  // The tasks end before the state and the shell they use go (it is
  // declared after them, so it goes first).
  struct EndTasksFirst {
    Runtime& runtime;
    ~EndTasksFirst() { runtime.end_tasks(); }
  } end_tasks_first{runtime};
  shell::Shell& desktop = **shell;
  connect_shell_handlers(app);

  auto role = desktop.claim_single_instance(launch.args, launch.working_dir);
  if (!role) return could_not_start(StartFailure(role.error().display()));
  if (*role == shell::InstanceRole::secondary) {
    run_log.open(false);
    return 0;
  }
  run_log.open(true);

  std::optional<StartFailure> setup_failure;
  auto code = desktop.run(setup_hook(app, &setup_failure));
  if (!code) {
    return could_not_start(setup_failure ? std::move(*setup_failure)
                                         : StartFailure(code.error().display()));
  }
  return *code;
}

}  // namespace

int run_program(EntryOptions options) {
  // The help, the version and an unknown option are answered before the log
  // folder, the display or the running instance is touched.
  if (auto answer = answer_command_line(options.launch.args)) {
    std::fputs(answer->text.c_str(), answer->to_error_output ? stderr : stdout);
    return answer->exit_code;
  }
  limit_heap_arenas();
  const fs::path folder = log_dir(options.launch.environment);
  RunLog run_log(folder);
  log::apply_level_setting(options.launch.environment(log::kLevelVariable));
  std::optional<StartFailure> failure;
  const int code = start_and_run(options, folder, run_log, failure);
  if (!failure) return code;
  // Told once the shell and the tasks are gone, so nothing else runs while
  // the user reads it; a self-check never waits for a reader.
  if (options.show_start_failure && !options.launch.has_flag("--smoke-test")) {
    const StartFailureMessage message = start_failure_message(*failure, folder / "quarn.log");
    options.show_start_failure(message.title, message.headline, message.body);
  }
  run_log.take_back_unwritten();
  return code;
}

}  // namespace quarn::app
