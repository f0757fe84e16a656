#pragma once
// The application handle: what every handler, the tray, the tasks and the
// diagnostic modes are given to reach the shell, the runtime, the launch's
// command line and, once set-up has registered it, the shared state.
//
// Threads. `state()` may be called from any thread; it is empty until
// set-up registers the state, and handlers that find it empty do nothing.
// Everything else is fixed at construction.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/app/model/account.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/core/token_store.hpp"
#include "quarn/shell/config.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn {
class Runtime;
}
namespace quarn::store {
class Store;
}

namespace quarn::app {

class App;
struct AppState;
struct PlatformLayer;
class Flow;

// Starts the platform layer, handing its input threads the sending end of
// the input-event channel. Never fails: facilities that cannot start are
// logged and left out.
using PlatformStarter = std::function<std::shared_ptr<PlatformLayer>(InputSender input_events)>;

// The command line and environment of this launch.
struct Launch {
  std::vector<std::string> args;  // the program path first
  std::string working_dir;
  shell::EnvironmentReader environment;

  // Whether an argument after the program path is exactly `flag`.
  bool has_flag(std::string_view flag) const;
};

// What start-up hands the account driver it builds.
struct AccountInputs {
  std::string device_name;              // "Desktop-ABC123"
  std::optional<std::string> api_base;  // ".../api/quarn/v1/"; absent: not configured
  std::string client_id;                // "windows/0.1.0"
  std::string version;                  // "0.1.0"
  std::shared_ptr<core::TokenStore> token_store;
  std::shared_ptr<store::Store> store;
};

// Builds the account driver; an empty maker leaves the account absent.
using AccountDriverMaker =
    std::function<std::shared_ptr<AccountDriver>(App& app, const AccountInputs& inputs)>;

// The trigger, capture and panel flow as start-up installs it in the state.
struct BuiltFlow {
  std::shared_ptr<Flow> flow;
  // Starts the input dispatcher: a task that reads the input events until
  // the channel closes.
  std::function<void(InputReceiver events)> start_input_dispatcher;
};

// The pieces the program is assembled from; tests hand in fakes.
struct ProgramParts {
  PlatformStarter start_platform;
  // The flow over the state being built (which is already held by a shared_ptr).
  std::function<BuiltFlow(App& app, AppState& state)> make_flow;
  // Empty: the account stays absent (an internal build).
  AccountDriverMaker make_account;
  // Starts the task that gives memory back while the program idles; empty:
  // none runs (tests on a virtual clock).
  std::function<void(const std::shared_ptr<AppState>& state)> start_memory_upkeep;
};

class App {
 public:
  App(shell::Shell& shell, Runtime& runtime, Launch launch, ProgramParts parts,
      std::filesystem::path log_dir);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  shell::Shell& shell() const { return shell_; }
  Runtime& runtime() const { return runtime_; }
  const Launch& launch() const { return launch_; }
  const ProgramParts& parts() const { return parts_; }
  // The folder of quarn.log, probe.log and smoke.log.
  const std::filesystem::path& log_dir() const { return log_dir_; }

  // The registered state; empty before set-up registered it.
  std::shared_ptr<AppState> state() const;
  // Registers the state once; a second registration is ignored.
  void register_state(std::shared_ptr<AppState> state);

 private:
  shell::Shell& shell_;
  Runtime& runtime_;
  Launch launch_;
  ProgramParts parts_;
  std::filesystem::path log_dir_;
  mutable std::mutex state_mutex_;
  std::shared_ptr<AppState> state_;
};

}  // namespace quarn::app
