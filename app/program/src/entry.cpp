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

namespace {

bool has_probe_switch(const std::vector<std::string>& args) {
  // The program path counts too: "--probe" in any position.
  return std::find(args.begin(), args.end(), "--probe") != args.end();
}

// The log of this run: installed at once, keeping its lines until the file
// is chosen, and the previous process-wide sink put back at the end.
class RunLog {
 public:
  explicit RunLog(fs::path folder) : folder_(std::move(folder)), previous_(log::installed()) {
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
    writer_->attach(open_log_file(folder_));
  }

 private:
  fs::path folder_;
  std::shared_ptr<log::Sink> previous_;
  StartupLogWriter* writer_ = nullptr;  // owned by the installed sink
  bool opened_ = false;
};

}  // namespace

int run_program(EntryOptions options) {
  // The help, the version and an unknown option are answered before the log
  // folder, the display or the running instance is touched.
  if (auto answer = answer_command_line(options.launch.args)) {
    std::fputs(answer->text.c_str(), answer->to_error_output ? stderr : stdout);
    return answer->exit_code;
  }
  limit_heap_arenas();
  const Launch& launch = options.launch;
  const fs::path folder = log_dir(launch.environment);
  RunLog run_log(folder);

  auto fatal = [&](const std::string& text) {
    log::error(text);
    run_log.open(false);
    if (options.report_fatal) options.report_fatal(text);
    return kExitFatal;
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
      return fatal("unable to create thread with 8MiB stack: " +
                   std::system_category().message(thread.error().code()));
    }
    thread->join();
  }
  if (!context) return fatal("Quarn could not start: the application context could not be built");

  Runtime runtime(options.runtime);
  auto shell = options.make_shell(runtime, std::move(*context));
  if (!shell) return fatal("Quarn could not start: " + shell.error().display());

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
  if (!role) return fatal("Quarn could not start: " + role.error().display());
  if (*role == shell::InstanceRole::secondary) {
    run_log.open(false);
    return 0;
  }
  run_log.open(true);

  auto code = desktop.run([&app] { return setup_app(app); });
  if (!code) return fatal("Quarn could not start: " + code.error().display());
  return *code;
}

}  // namespace quarn::app
