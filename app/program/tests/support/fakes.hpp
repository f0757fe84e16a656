#pragma once
// Test doubles for start-up: the platform fakes started as start-up starts
// its platform (the layer's release observable), the fake account driver with
// the inputs it was built from, and a fixture that starts the program on the
// headless shell with them.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quarn/app/model/account.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/program/app.hpp"
#include "quarn/app/testing/fake_account.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/headless_shell.hpp"

namespace quarn::shell {
// Menu items in test failures: kind, id, label, enabled and checked.
void PrintTo(const MenuItem& item, std::ostream* out);
}  // namespace quarn::shell

namespace quarn::app::testing {

// A fresh folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// What the fake platform starter tells the test.
struct PlatformRecord {
  std::atomic<int> starts{0};
  std::weak_ptr<PlatformLayer> layer;  // expired once the layer is released
  InputSender input;                   // a copy of the channel's sending end
};

// Starts the platform layer on the fakes. With `wired` the layer's threads
// send into start-up's channel; without, into one nobody reads, so that the
// channel closes when the test drops `record->input`.
PlatformStarter fake_platform_starter(std::shared_ptr<FakePlatform> fake,
                                      std::shared_ptr<PlatformRecord> record, bool wired = true);

// The account driver start-up is given, with the inputs it was built from.
class RecordingAccount {
 public:
  std::shared_ptr<FakeAccountDriver> driver = std::make_shared<FakeAccountDriver>();
  std::optional<AccountInputs> inputs;

  std::vector<std::string> completions() const { return driver->completions(); }
  std::size_t watches() const { return driver->count("run_account_watch"); }
};

struct StartOptions {
  std::vector<std::string> args = {"/opt/quarn/bin/quarn"};
  FakePlatformOptions platform;  // the desktop's monitors and recognition languages
  bool with_account = true;
  bool onboarding_completed = true;  // stored before start, so no window opens
  std::function<void(const std::filesystem::path& data_dir)> prepare;  // before start
  // Worker threads of the runtime; with 0 the test runs every task itself.
  unsigned workers = 0;
};

// The program started on the headless shell with a virtual clock and a
// runtime without workers: `pump()` runs everything that is ready.
class StartedApp {
 public:
  explicit StartedApp(StartOptions options = {});
  ~StartedApp();

  // Runs set-up; false (with the error kept) when it failed.
  Result<void, shell::ShellError> start();
  void pump() { shell.pump(); }
  // With workers: runs the UI queue until `done` holds (at most 10 s).
  bool pump_until(const std::function<bool()>& done);
  // Moves the virtual time on, running what becomes due.
  void advance(std::chrono::nanoseconds duration);
  std::shared_ptr<AppState> state() const { return app->state(); }
  std::filesystem::path data_dir() const { return temp.path() / "data"; }
  // The pages of the three permanent windows report ready.
  void pages_ready(std::initializer_list<const char*> labels = {"panel", "toast", "overlay"});
  std::vector<std::string> log_lines() const { return capture.lines(); }
  // A menu click, also on an item the menu shows greyed out.
  void handle_menu(const std::string& id);

  TempDir temp;
  std::shared_ptr<VirtualClock> clock = VirtualClock::create(1'800'000'000'000);
  StartOptions options;
  Runtime runtime;
  shell::HeadlessShell shell;
  std::shared_ptr<FakePlatform> fake;  // the desktop, scripted by the test
  std::shared_ptr<PlatformRecord> record = std::make_shared<PlatformRecord>();
  std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
  std::unique_ptr<App> app;
  log::Capture capture;
};

// Creates the store in `data_dir` with these settings before the program opens it.
void store_settings(const std::filesystem::path& data_dir, const core::Settings& settings);

}  // namespace quarn::app::testing
