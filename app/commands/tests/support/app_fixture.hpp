#pragma once
// The program's state on the headless shell, for the commands' tests: a
// runtime without worker threads (its tasks run when the test pumps), a real
// store file in a fresh folder, the recording flow and, unless asked
// otherwise, the fake account driver. The command handler is installed, so
// `invoke` reaches the commands exactly as a page's invoke does.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quarn/app/model/state.hpp"
#include "quarn/app/testing/fake_account.hpp"
#include "quarn/app/testing/recording_flow.hpp"
#include "quarn/app/testing/start_time.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app::testing {

// A folder under the system's temporary folder, removed with its contents.
using ScratchFolder = quarn::testing::TempDir;

struct FixtureOptions {
  bool with_account = true;  // false: an internal build without sign-in and sync
};

class AppFixture {
 public:
  explicit AppFixture(FixtureOptions options = {});
  ~AppFixture();

  // Invokes as the page in `label` would, then runs what the command left
  // (posted closures, tasks, blocking jobs) until nothing is left.
  shell::InvokeAnswer invoke(const std::string& label, const std::string& command,
                             nlohmann::json args = nlohmann::json::object());
  // Invokes without running anything afterwards.
  shell::InvokeAnswer invoke_only(const std::string& label, const std::string& command,
                                  nlohmann::json args = nlohmann::json::object());
  void pump() { shell.pump(); }
  // Forgets the flow's, the account's and the shell's records (between the
  // cases of a table).
  void forget_records();

  // The events sent to one window, in order, with their payloads parsed.
  std::vector<std::pair<std::string, nlohmann::json>> events_to(const std::string& label) const;
  // The names of the events sent to one window, in order.
  std::vector<std::string> event_names_to(const std::string& label) const;

  // Saves a notebook entry; gives its id.
  std::string save_entry(const std::string& headword, std::int64_t at_millis,
                         const std::string& source = "en", const std::string& target = "de",
                         std::optional<std::string> context = std::nullopt);
  // Runs SQL on the store's connection (to age rows, break tables, ...).
  void execute(const std::string& sql);
  // The settings as stored in the database.
  core::Settings stored_settings();

  ScratchFolder folder;
  std::shared_ptr<VirtualClock> clock;
  Runtime runtime;
  shell::HeadlessShell shell;
  std::shared_ptr<RecordingFlow> flow;
  std::shared_ptr<FakeAccountDriver> account;  // null without an account
  std::shared_ptr<store::Store> store;
  std::shared_ptr<AppState> state;
};

}  // namespace quarn::app::testing
