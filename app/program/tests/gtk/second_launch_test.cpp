// The program on the GTK shell under a virtual display: a later launch of
// the real executable with a sign-in link reaches this running instance,
// once, and ends with exit code 0; Quit in the tray menu ends the program
// with exit code 0.

#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "quarn/app/model/state.hpp"
#include "quarn/app/program/entry.hpp"
#include "quarn/shell/embedded_ui.hpp"
#include "quarn/shell/gtk_shell.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLink = "quarn://auth?grant=from-the-browser";

// The account of the running instance: its task starts the later launch and
// ends the program once the link has had time to arrive twice.
class LaterLaunchAccount final : public AccountDriver {
 public:
  LaterLaunchAccount(App& app, std::string executable)
      : app_(app), executable_(std::move(executable)) {}

  Task<void> run_account_watch() override {
    auto launch = [this] {
      std::string command = executable_ + " '" + kLink + "'";
      return std::system(command.c_str());
    };
    auto status = co_await app_.runtime().run_blocking(std::move(launch));
    later_status = status ? *status : -1;
    // Time for a second, duplicate completion to show up if there were one.
    for (int i = 0; i < 100 && completions.load() == 0; ++i)
      co_await app_.runtime().clock().sleep(50ms);
    co_await app_.runtime().clock().sleep(500ms);
    // Then the user quits from the tray menu, as GTK shows it.
    app_.shell().post_to_ui([this] {
      auto& gtk = dynamic_cast<shell::GtkShell&>(app_.shell());
      menu = gtk.tray_menu_labels("quarn");
      if (!gtk.activate_tray_menu_item("quit")) app_.shell().request_exit(3);
    });
  }
  AccountStatus status() override { return {}; }
  bool is_signed_in() override { return false; }
  void start_sign_in() override {}
  void cancel_sign_in() override {}
  Task<void> refresh() override { co_return; }
  Task<void> stop_sync() override { co_return; }
  Task<Result<void, std::string>> revoke_device() override {
    co_return Result<void, std::string>{};
  }
  void sign_out_locally() override {}
  void request_sync() override {}
  std::int64_t edit_timestamp() override { return 0; }
  Task<void> complete_sign_in(std::string link) override {
    ++completions;
    last_link = link;
    co_return;
  }

  std::atomic<int> completions{0};
  std::atomic<int> later_status{-2};
  std::string last_link;
  std::vector<std::string> menu;

 private:
  App& app_;
  std::string executable_;
};

TEST(LaterLaunch, HandsItsSignInLinkToTheRunningInstanceOnceAndQuitEndsTheProgram) {
  const char* executable = std::getenv("QUARN_BINARY");
  if (!executable) GTEST_SKIP() << "QUARN_BINARY names no program";
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  testing::TempDir temp;
  setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);

  std::shared_ptr<LaterLaunchAccount> account;
  EntryOptions options;
  options.launch =
      Launch{{"quarn", "--autostart"}, temp.path().string(), shell::process_environment()};
  options.parts = standard_parts();
  options.parts.make_account = [&](App& app, const AccountInputs&) {
    account = std::make_shared<LaterLaunchAccount>(app, executable);
    return account;
  };
  options.runtime.worker_threads = 2;
  options.build_context = [] { return shell::build_app_context(); };
  options.make_shell =
      [](Runtime& runtime,
         shell::AppContext context) -> Result<std::unique_ptr<shell::Shell>, shell::ShellError> {
    auto created = shell::GtkShell::create(runtime, shell::GtkShellOptions{std::move(context)});
    if (!created) return fail(created.error());
    return std::unique_ptr<shell::Shell>(std::move(*created));
  };
  std::string fatal;
  options.report_fatal = [&](std::string_view line) { fatal = line; };

  EXPECT_EQ(run_program(std::move(options)), 0) << fatal;
  ASSERT_TRUE(account);
  EXPECT_TRUE(WIFEXITED(account->later_status.load()));
  EXPECT_EQ(WEXITSTATUS(account->later_status.load()), 0);
  EXPECT_EQ(account->completions.load(), 1);
  EXPECT_EQ(account->last_link, kLink);
  // GTK shows the shortcut column after two em spaces.
  EXPECT_EQ(account->menu,
            (std::vector<std::string>{
                "Quarn is on", "Pause for 1 hour", "-", "Look up selection\u2003\u2003Ctrl+Alt+G",
                "Read an area\u2003\u2003Ctrl+Alt+A", "Translate on screen\u2003\u2003Ctrl+Alt+T",
                "-", "Notebook…", "Settings…", "-", "Quit Quarn"}));
}

}  // namespace
}  // namespace quarn::app
