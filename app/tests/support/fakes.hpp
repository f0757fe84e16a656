#pragma once
// Test doubles for start-up: a scriptable desktop, a platform thread whose
// stop is observable, a recording account driver, and a fixture that starts
// the program on the headless shell with them.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "quarn/app/account.hpp"
#include "quarn/app/app.hpp"
#include "quarn/app/platform.hpp"
#include "quarn/app/state.hpp"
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

// A desktop whose answers the test sets.
struct FakeDesktop {
  std::vector<std::string> ui_languages = {"de-DE", "en-GB"};
  std::vector<std::string> ocr_languages = {"en-US"};
  bool scheme_registered = false;
  std::optional<std::string> registration_error;
  std::vector<std::string> registrations;  // executables registered
  std::optional<Point> cursor;
  std::optional<MonitorInfo> monitor;
  std::optional<SourceWindow> foreground;
  int ocr_listings = 0;
};

// What the fake platform's thread tells the test.
struct FakePlatformRecord {
  std::atomic<bool> started{false};
  std::atomic<bool> joined{false};
  Sender<InputEvent> input;  // the platform's end of the input channel
};

struct FakePlatformOptions {
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::shared_ptr<FakePlatformRecord> record = std::make_shared<FakePlatformRecord>();
  std::shared_ptr<core::TokenStore> token_store = std::make_shared<core::MemoryTokenStore>();
  std::function<CaptureOutcome(Point)> reader;  // empty: no pointer reader
  bool compute_capable = true;
  std::string exe_path = "/opt/quarn/bin/quarn";
};

PlatformStarter fake_platform(FakePlatformOptions options);

// An account driver that records what start-up and the links asked of it.
class RecordingAccount final : public AccountDriver {
 public:
  Task<void> run_account_watch() override;
  Task<void> run_sign_in() override;
  Task<void> complete_sign_in(std::string link) override;

  std::vector<std::string> completions() const;
  int watches() const { return watches_; }
  int sign_ins() const { return sign_ins_; }
  std::optional<AccountInputs> inputs;
  std::function<void()> on_watch;  // run by the account task

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> completions_;
  std::atomic<int> watches_{0};
  std::atomic<int> sign_ins_{0};
};

struct StartOptions {
  std::vector<std::string> args = {"/opt/quarn/bin/quarn"};
  FakePlatformOptions platform;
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
  std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
  std::unique_ptr<App> app;
  log::Capture capture;
};

// Creates the store in `data_dir` with these settings before the program opens it.
void store_settings(const std::filesystem::path& data_dir, const core::Settings& settings);

}  // namespace quarn::app::testing
