// Start-up speed and idle memory.
//
// - On the headless shell: from an empty process state (runtime, shell,
//   application context with the embedded pages) to the panel, toast and
//   overlay pages reported ready, with a fresh data folder each time.
// - The real program on the GTK shell under a private Xvfb and session bus:
//   from spawning `quarn --smoke-test` to its log line that the overlay page
//   (the last of the three) reported ready in WebKitGTK.
// - Idle memory of `quarn --autostart` some seconds after start-up: resident
//   and proportional set sizes of the program's own process and of all its
//   processes (WebKit's web and network processes included).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/app/model/state.hpp"
#include "quarn/app/program/entry.hpp"
#include "quarn/base/testing/bench_rounds.hpp"
#include "quarn/shell/embedded_ui.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "windows.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace quarn;

fs::path fresh_folder() {
  std::random_device random;
  fs::path path = fs::temp_directory_path() / ("quarn-bench-" + std::to_string(random()));
  fs::create_directories(path);
  return path;
}

void BM_HeadlessStartToPagesReady(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    fs::path data = fresh_folder();
    state.ResumeTiming();
    {
      Runtime runtime(RuntimeOptions{0, 4, nullptr});
      shell::AppContext context = shell::build_app_context();
      shell::HeadlessShell desktop(runtime, shell::HeadlessOptions{.data_dir = data});
      app::ProgramParts parts = app::standard_parts();
      auto no_variables = [](std::string_view) { return std::optional<std::string>(); };
      app::App program(desktop, runtime, app::Launch{{"quarn", "--autostart"}, "/", no_variables},
                       parts, data / "logs");
      app::connect_shell_handlers(program);
      auto started = desktop.start(app::setup_hook(program));
      if (!started) {
        state.SkipWithError(started.error().display().c_str());
        return;
      }
      for (const char* page : {"panel", "toast", "overlay"}) desktop.invoke(page, "ui_ready");
      desktop.pump();
      if (!program.state()->ready_pages.contains("overlay")) {
        state.SkipWithError("the pages did not report ready");
        return;
      }
      state.PauseTiming();
    }
    fs::remove_all(data);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HeadlessStartToPagesReady)->Unit(benchmark::kMillisecond);

#ifdef QUARN_BINARY

// A child process; stopped (SIGTERM, then SIGKILL) when it goes away.
class Child {
 public:
  static std::optional<Child> start(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::string>& environment = {}) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_adddup2(&actions, devnull, STDERR_FILENO);
    std::vector<std::string> owned(argv), variables;
    for (char** entry = environ; *entry; ++entry) {
      std::string text(*entry);
      if (!environment.contains(text.substr(0, text.find('=')))) variables.push_back(text);
    }
    for (const auto& [name, value] : environment) variables.push_back(name + "=" + value);
    std::vector<char*> args, envp;
    for (auto& arg : owned) args.push_back(arg.data());
    for (auto& variable : variables) envp.push_back(variable.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    Child child;
    int spawned = posix_spawnp(&child.pid_, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(devnull);
    if (spawned != 0) {
      close(out[0]);
      return std::nullopt;
    }
    child.out_ = out[0];
    return child;
  }

  Child() = default;
  Child(Child&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)) {}
  ~Child() { stop(); }

  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line.push_back(c);
    }
    return std::nullopt;
  }

  pid_t pid() const { return pid_; }

  void stop() {
    if (out_ >= 0) close(out_);
    out_ = -1;
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 300 && waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
      std::this_thread::sleep_for(10ms);
      if (i == 299) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// A private X server and session bus for the program.
struct Desktop {
  Child xvfb, bus;
  std::map<std::string, std::string> environment;

  static std::optional<Desktop> start() {
    auto xvfb = Child::start(
        {"Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    if (!xvfb) return std::nullopt;
    auto number = xvfb->read_line(20s);
    if (!number) return std::nullopt;
    auto bus = Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    if (!bus) return std::nullopt;
    auto address = bus->read_line(10s);
    if (!address) return std::nullopt;
    return Desktop{std::move(*xvfb),
                   std::move(*bus),
                   {{"DISPLAY", ":" + *number}, {"DBUS_SESSION_BUS_ADDRESS", *address}}};
  }

  // A fresh data folder for one start of the program.
  std::map<std::string, std::string> for_run(const fs::path& home) const {
    auto variables = environment;
    variables["XDG_DATA_HOME"] = (home / "data").string();
    variables["XDG_CONFIG_HOME"] = (home / "config").string();
    variables["XDG_CACHE_HOME"] = (home / "cache").string();
    return variables;
  }
};

bool log_has(const fs::path& log, std::string_view needle) {
  std::ifstream file(log);
  std::stringstream text;
  text << file.rdbuf();
  return text.str().find(needle) != std::string::npos;
}

void BM_GtkStartToPagesReady(benchmark::State& state) {
  auto desktop = Desktop::start();
  if (!desktop) {
    state.SkipWithError("Xvfb or dbus-daemon could not start");
    return;
  }
  for (auto _ : state) {
    fs::path home = fresh_folder();
    fs::path log = home / "data" / "app.quarn.Quarn" / "logs" / "quarn.log";
    auto t0 = std::chrono::steady_clock::now();
    auto quarn = Child::start({QUARN_BINARY, "--smoke-test"}, desktop->for_run(home));
    if (!quarn) {
      state.SkipWithError("quarn could not start");
      return;
    }
    auto give_up = t0 + 30s;
    while (!log_has(log, "smoke: page ready: overlay")) {
      if (std::chrono::steady_clock::now() > give_up) {
        state.SkipWithError("the pages never reported ready");
        return;
      }
      std::this_thread::sleep_for(2ms);
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    quarn->stop();
    fs::remove_all(home);
  }
}
BENCHMARK(BM_GtkStartToPagesReady)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(quarn::testing::bench_rounds(5));

struct Memory {
  double rss_kb = 0;
  double pss_kb = 0;
};

double status_value(pid_t pid, std::string_view field) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" +
                     (field == "Pss:" ? "smaps_rollup" : "status"));
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with(field)) return std::stod(line.substr(field.size()));
  }
  return 0;
}

Memory memory_of(pid_t pid) {
  return {status_value(pid, "VmRSS:"), status_value(pid, "Pss:")};
}

// The process and every process below it.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char run_state;
    pid_t parent;
    rest >> run_state >> parent;
    parents[std::stoi(name)] = parent;
  }
  std::vector<pid_t> tree = {root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& [pid, parent] : parents) {
      if (parent == tree[i]) tree.push_back(pid);
    }
  }
  return tree;
}

void BM_IdleMemoryAfterStartUp(benchmark::State& state) {
  auto desktop = Desktop::start();
  if (!desktop) {
    state.SkipWithError("Xvfb or dbus-daemon could not start");
    return;
  }
  for (auto _ : state) {
    fs::path home = fresh_folder();
    auto quarn = Child::start({QUARN_BINARY, "--autostart"}, desktop->for_run(home));
    if (!quarn) {
      state.SkipWithError("quarn could not start");
      return;
    }
    std::this_thread::sleep_for(8s);  // start-up done, pages loaded, nothing happening
    Memory own = memory_of(quarn->pid());
    Memory all;
    auto tree = process_tree(quarn->pid());
    for (pid_t pid : tree) {
      Memory one = memory_of(pid);
      all.rss_kb += one.rss_kb;
      all.pss_kb += one.pss_kb;
    }
    state.counters["own_rss_MB"] = own.rss_kb / 1024;
    state.counters["own_pss_MB"] = own.pss_kb / 1024;
    state.counters["all_rss_MB"] = all.rss_kb / 1024;
    state.counters["all_pss_MB"] = all.pss_kb / 1024;
    state.counters["processes"] = static_cast<double>(tree.size());
    quarn->stop();
    fs::remove_all(home);
  }
}
BENCHMARK(BM_IdleMemoryAfterStartUp)->Unit(benchmark::kSecond)->Iterations(1);

#endif  // QUARN_BINARY

}  // namespace
