/*
 * Runs the real program in a test, with a headless shell and a fake platform in place of the
 * desktop. StartedApp builds the runtime, shell and App over a temporary directory, start() runs
 * the program's setup, and pump() or advance() then moves work and time along. fake_platform hands
 * the program fakes that read from a desktop and write to a record, both shared with the test,
 * which can thus change the one and inspect the other during a run. Settings must be stored before
 * the App is built.
 */
#include "fakes.hpp"

#include <condition_variable>
#include <random>
#include <thread>

#include "quarn/app/basic_flow.hpp"
#include "quarn/app/entry.hpp"
#include "quarn/app/page_commands.hpp"
#include "quarn/app/tray.hpp"
#include "quarn/app/windows.hpp"
#include "quarn/base/thread.hpp"
#include "quarn/store/store.hpp"

namespace quarn::shell {
// GoogleTest finds this by its name in MenuItem's own namespace and uses it to print menus when a
// comparison fails.
void PrintTo(const MenuItem& item, std::ostream* out) {
  // Indexed by the numeric value of the kind, so the names must follow the enum's order, and a new
  // kind needs a name here or the lookup would read past the array.
  static const char* kKinds[] = {"item", "check", "separator", "submenu"};
  *out << "\n  " << kKinds[static_cast<int>(item.kind)] << " [" << item.id << "] \"" << item.label
       << "\"" << (item.enabled ? "" : " disabled") << (item.checked ? " checked" : "");
}
}  // namespace quarn::shell

namespace quarn::app::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  // The random suffix keeps tests that run at the same time out of each other's directories.
  path_ = fs::temp_directory_path() / ("quarn-app-test-" + std::to_string(random()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code error;
  // The overload with an error code does not throw for a file that cannot be removed, which
  // matters in a destructor. Such a directory is simply left behind.
  fs::remove_all(path_, error);
}

namespace {

// Answers from the shared desktop at the time of each call, so a test may change it while the
// program runs. The monitor is the same for any point.
class FakeSystem final : public SystemServices {
 public:
  explicit FakeSystem(std::shared_ptr<FakeDesktop> desktop) : desktop_(std::move(desktop)) {}
  std::vector<std::string> preferred_ui_languages() override { return desktop_->ui_languages; }
  std::vector<std::string> ocr_languages() override {
    ++desktop_->ocr_listings;
    return desktop_->ocr_languages;
  }
  bool url_scheme_registered(std::string_view) override { return desktop_->scheme_registered; }
  Result<void, BaseError> register_url_scheme(std::string_view executable) override {
    // A scripted error is returned before anything is recorded, so `registrations` holds
    // successful calls only. Registering does not change what url_scheme_registered answers.
    if (desktop_->registration_error) return fail(BaseError(*desktop_->registration_error));
    desktop_->registrations.emplace_back(executable);
    return {};
  }
  std::optional<Point> cursor_position() override { return desktop_->cursor; }
  std::optional<SourceWindow> foreground_window() override { return desktop_->foreground; }
  std::optional<MonitorInfo> monitor_at_point(double, double) override { return desktop_->monitor; }

 private:
  std::shared_ptr<FakeDesktop> desktop_;
};

// A platform thread: runs until the layer is destroyed, which joins it.
class FakeThread final : public Facility {
 public:
  explicit FakeThread(std::shared_ptr<FakePlatformRecord> record) : record_(std::move(record)) {
    auto started = Thread::start({"quarn-fake-hook"}, [this] {
      record_->started = true;
      std::unique_lock lock(mutex_);
      // The condition is checked before the wait, so a stop that comes before the thread gets here
      // is not missed.
      stopped_.wait(lock, [this] { return stop_; });
    });
    // If the thread could not start, thread_ stays empty and the destructor has nothing to join.
    if (started) thread_ = std::move(*started);
  }
  ~FakeThread() override {
    {
      // The lock must be released before the join: the thread needs the mutex to wake from its
      // wait, and holding it here would block both for good.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopped_.notify_all();
    if (thread_.joinable()) thread_.join();
    record_->joined = true;
  }

 private:
  std::shared_ptr<FakePlatformRecord> record_;
  std::mutex mutex_;
  std::condition_variable stopped_;
  bool stop_ = false;
  Thread thread_;
};

// Passes on the pointer position alone; the settings and the request have no effect on the
// scripted outcome.
class FakeReader final : public PointerReader {
 public:
  explicit FakeReader(std::function<CaptureOutcome(Point)> read) : read_(std::move(read)) {}
  CaptureOutcome read(const core::Settings&, const CaptureRequest&, Point point) override {
    return read_(point);
  }

 private:
  std::function<CaptureOutcome(Point)> read_;
};

}  // namespace

PlatformStarter fake_platform(FakePlatformOptions options) {
  // The options are copied into the starter, but the desktop and the record are shared pointers,
  // so the test still sees the same objects.
  return [options](Sender<InputEvent> input) {
    auto platform = std::make_unique<PlatformLayer>();
    platform->system = std::make_shared<FakeSystem>(options.desktop);
    platform->token_store = options.token_store;
    platform->exe_path = options.exe_path;
    platform->compute_capable = options.compute_capable;
    // Without a scripted reader the layer has none, which is how a test gets the program's "can't
    // read" message.
    if (options.reader) platform->pointer_reader = std::make_shared<FakeReader>(options.reader);
    // The channel must be in place before the next line starts the thread that sets `started`,
    // because tests wait for that flag and then send.
    options.record->input = std::move(input);
    platform->facilities.push_back(std::make_unique<FakeThread>(options.record));
    return platform;
  };
}

Task<void> RecordingAccount::run_account_watch() {
  ++watches_;
  if (on_watch) on_watch();
  co_return;
}

Task<void> RecordingAccount::run_sign_in() {
  ++sign_ins_;
  co_return;
}

Task<void> RecordingAccount::complete_sign_in(std::string link) {
  // The lock is held without a suspension point in between. Adding a co_await here could resume on
  // another thread, which may not unlock this mutex.
  std::lock_guard lock(mutex_);
  completions_.push_back(std::move(link));
  co_return;
}

std::vector<std::string> RecordingAccount::completions() const {
  std::lock_guard lock(mutex_);
  return completions_;
}

void store_settings(const fs::path& data_dir, const core::Settings& settings) {
  auto store = store::Store::open((data_dir / "quarn.db").string());
  if (!store) throw std::runtime_error(store.error().display());
  if (auto saved = (*store)->save_settings(settings); !saved) {
    throw std::runtime_error(saved.error().display());
  }
}

// The initialisers read options, clock and temp, so those members must be declared ahead of
// runtime and shell. Without workers the runtime uses the test clock and the shell drives it; with
// workers both are off.
StartedApp::StartedApp(StartOptions start_options)
    : options(std::move(start_options)),
      runtime(RuntimeOptions{options.workers, 4,
                             options.workers == 0 ? std::shared_ptr<Clock>(clock) : nullptr}),
      shell(runtime, shell::HeadlessOptions{.drive_runtime = options.workers == 0,
                                            .data_dir = temp.path() / "data"}) {
  if (options.onboarding_completed) {
    core::Settings settings;
    settings.onboarding_completed = true;
    store_settings(data_dir(), settings);
  }
  // Runs after the settings are stored and before the App exists, so a test can still change what
  // the program finds in its data directory.
  if (options.prepare) options.prepare(data_dir());
  ProgramParts parts;
  parts.start_platform = fake_platform(options.platform);
  parts.make_flow = &make_basic_flow;
  parts.make_commands = &make_page_ready_commands;
  if (options.with_account) {
    parts.make_account = [account = account](App&, const AccountInputs& inputs) {
      account->inputs = inputs;
      return account;
    };
  }
  app = std::make_unique<App>(
      shell, runtime,
      Launch{options.args, "/", [](std::string_view) { return std::optional<std::string>(); }},
      std::move(parts), temp.path() / "logs");
  fs::create_directories(temp.path() / "logs");
  connect_shell_handlers(*app);
}

StartedApp::~StartedApp() {
  // The App was given references to the shell and the runtime, so it is destroyed first, while
  // both are still alive.
  app.reset();
}

Result<void, shell::ShellError> StartedApp::start() {
  auto started = shell.start([this] { return setup_app(*app); });
  // Pumps once even if the setup failed, and returns the result of the start itself.
  shell.pump();
  return started;
}

bool StartedApp::pump_until(const std::function<bool()>& done) {
  // The limit is 10 seconds of real time, whatever clock the runtime uses. The condition is tested
  // first, so one that already holds returns without pumping.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    shell.pump();
    std::this_thread::yield();
  }
  return true;
}

void StartedApp::advance(std::chrono::nanoseconds duration) {
  // Time moves deadline by deadline; the UI queue runs between them.
  auto end = clock->monotonic() + duration;
  // The next deadline is asked for again after each step, as a timer may have set a new one. For
  // 1600 ms with a timer at 500 ms that sets another for 900 ms, time moves by 500, 400 and then
  // the remaining 700. A deadline exactly at the end still runs.
  for (;;) {
    shell.pump();
    auto next = clock->next_deadline();
    if (!next || *next > end) break;
    runtime.advance(*next - clock->monotonic());
  }
  runtime.advance(end - clock->monotonic());
  shell.pump();
}

void StartedApp::handle_menu(const std::string& id) {
  handle_tray_menu_event(*app, id);
}

void StartedApp::pages_ready(std::initializer_list<const char*> labels) {
  // Stands for each page reporting that it has loaded. The queue is pumped once, after the last of
  // them.
  for (const char* label : labels) shell.invoke(label, "ui_ready");
  shell.pump();
}

}  // namespace quarn::app::testing
