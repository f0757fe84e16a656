#include "fakes.hpp"

#include <random>
#include <thread>

#include "program_parts.hpp"
#include "quarn/app/program/entry.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/store.hpp"
#include "tray.hpp"
#include "windows.hpp"

namespace quarn::shell {
void PrintTo(const MenuItem& item, std::ostream* out) {
  static const char* kKinds[] = {"item", "check", "separator", "submenu"};
  *out << "\n  " << kKinds[static_cast<int>(item.kind)] << " [" << item.id << "] \"" << item.label
       << "\"" << (item.enabled ? "" : " disabled") << (item.checked ? " checked" : "");
}
}  // namespace quarn::shell

namespace quarn::app::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  path_ = fs::temp_directory_path() / ("quarn-app-test-" + std::to_string(random()));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code error;
  fs::remove_all(path_, error);
}

PlatformStarter fake_platform_starter(std::shared_ptr<FakePlatform> fake,
                                      std::shared_ptr<PlatformRecord> record, bool wired) {
  return [fake, record, wired](InputSender events) {
    auto layer = wired ? fake->start(events) : fake->start();
    record->input = std::move(events);
    record->layer = layer;
    ++record->starts;
    return layer;
  };
}

void store_settings(const fs::path& data_dir, const core::Settings& settings) {
  auto store = store::Store::open((data_dir / "quarn.db").string());
  if (!store) throw std::runtime_error(store.error().display());
  if (auto saved = store::SettingsTable(**store).save_settings(settings); !saved) {
    throw std::runtime_error(saved.error().display());
  }
}

StartedApp::StartedApp(StartOptions start_options)
    : options(std::move(start_options)),
      runtime(RuntimeOptions{options.workers, 4,
                             options.workers == 0 ? std::shared_ptr<Clock>(clock) : nullptr}),
      shell(runtime, shell::HeadlessOptions{.drive_runtime = options.workers == 0,
                                            .data_dir = temp.path() / "data"}),
      fake(std::make_shared<FakePlatform>(options.platform)) {
  fake->system->ui_languages = {"de-DE", "en-GB"};
  if (options.onboarding_completed) {
    core::Settings settings;
    settings.onboarding_completed = true;
    store_settings(data_dir(), settings);
  }
  if (options.prepare) options.prepare(data_dir());
  ProgramParts parts;
  parts.start_platform = fake_platform_starter(fake, record);
  parts.make_flow = &make_program_flow;
  if (options.with_account) {
    parts.make_account = [account = account](App&, const AccountInputs& inputs) {
      account->inputs = inputs;
      return std::shared_ptr<AccountDriver>(account->driver);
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
  app.reset();
}

Result<void, shell::ShellError> StartedApp::start() {
  auto started = shell.start(setup_hook(*app));
  shell.pump();
  return started;
}

bool StartedApp::pump_until(const std::function<bool()>& done) {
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
  for (const char* label : labels) shell.invoke(label, "ui_ready");
  shell.pump();
}

}  // namespace quarn::app::testing
