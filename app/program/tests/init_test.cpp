// Start-up's construction of the shared state on the headless shell with
// the platform fakes: the steps' effects, and each step's failure.

#include "init.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "quarn/store/settings.hpp"

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/base/testing/eventually.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/store.hpp"
#include "quarn/store/testing/database.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using testing::StartedApp;
using testing::StartOptions;

// Runs SQL on the database before the program opens it.
std::function<void(const std::filesystem::path&)> with_sql(std::string sql) {
  return [sql](const std::filesystem::path& data_dir) {
    auto store = store::Store::open((data_dir / "quarn.db").string());
    ASSERT_TRUE(store) << store.error().display();
    auto done = store::testing::execute(**store, sql);
    ASSERT_TRUE(done) << done.error().display();
  };
}

using quarn::testing::eventually;

// The desktop registration of quarn:// links has ended, as seen from the test.
bool registration_over(const StartedApp& started) {
  return eventually([&] { return started.fake->desktop->registrations_done.load() > 0; });
}

TEST(InitAppState, BuildsTheStateFromTheStoredSettingsAndWritesThemBackCompleted) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto state = started.state();
  ASSERT_TRUE(state);

  // The empty answer languages are filled from the display languages and
  // kept for the next start.
  core::Settings settings = current_settings(*state);
  EXPECT_EQ(settings.answer_language, "de");
  EXPECT_EQ(settings.second_answer_language, "en");
  EXPECT_TRUE(settings.onboarding_completed);
  auto stored = store::SettingsTable(*state->store).load_settings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, settings);
  EXPECT_EQ(state->ui_languages, (std::vector<std::string>{"de-DE", "en-GB"}));

  // The URL scheme is registered for the program's executable, the
  // shortcuts' statuses are known, and the account task runs.
  ASSERT_TRUE(registration_over(started));
  EXPECT_EQ(started.fake->desktop->scheme_handler, "/opt/quarn/bin/quarn");
  std::lock_guard lock(state->hotkeys_lock);
  ASSERT_TRUE(state->hotkeys);
  EXPECT_EQ(state->hotkeys->selection.chord, "Ctrl+Alt+G");
  EXPECT_EQ(started.account->watches(), 1);
}

TEST(InitAppState, PreparesWhatTheFirstTapNeedsWithoutWaitingForIt) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto state = started.state();
  ASSERT_TRUE(state);
  // The accessibility connection learns every open application, and the
  // engine of the first recognition language is made, both off the
  // start-up path.
  EXPECT_TRUE(eventually([&] { return !started.fake->input.automation->warmed().empty(); }));
  EXPECT_EQ(started.fake->input.automation->warmed(), (std::vector<std::uint32_t>{0}));
  EXPECT_TRUE(eventually([&] { return state->platform->ocr_engines->size() == 1; }));
  EXPECT_EQ(started.fake->recognizer->engines_created(), 1);
}

TEST(InitAppState, PreparesTheEnginesOfTheReadingLanguagesEachOnAPicture) {
  StartOptions options;
  options.platform.ocr_languages = {"zh-Hans", "en-US", "ru-RU"};
  options.prepare = [](const std::filesystem::path& data_dir) {
    core::Settings settings;
    settings.onboarding_completed = true;
    settings.reading_languages = {"en", "ru"};
    testing::store_settings(data_dir, settings);
  };
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  auto state = started.state();
  ASSERT_TRUE(state);
  // English is read first and Russian lines again in Russian; nobody reads
  // Chinese, whose engine is left for the read that needs it.
  EXPECT_TRUE(eventually([&] { return started.fake->recognizer->recognized_sizes().size() == 2; }));
  EXPECT_EQ(state->platform->ocr_engines->size(), 2u);
  EXPECT_EQ(started.fake->recognizer->engines_created(), 2);
}

TEST(InitAppState, HandsTheAccountItsDeviceNameAndTheServiceAddress) {
  StartOptions options;
  options.prepare = [](const std::filesystem::path& data_dir) {
    core::Settings settings;
    settings.onboarding_completed = true;
    settings.service_url = "https://lookup.example.org//";
    testing::store_settings(data_dir, settings);
  };
  options.onboarding_completed = false;
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  ASSERT_TRUE(started.account->inputs);
  const auto& inputs = *started.account->inputs;
  EXPECT_EQ(inputs.api_base, "https://lookup.example.org/api/quarn/v1/");
  EXPECT_EQ(inputs.client_id, "windows/0.1.0");
  EXPECT_EQ(inputs.version, "0.1.0");
  EXPECT_FALSE(inputs.device_name.empty());
  EXPECT_EQ(inputs.token_store, started.state()->platform->token_store);
}

TEST(InitAppState, LeavesTheRegisteredSchemeAloneAndOnlyLogsAFailedRegistration) {
  const media::SystemError refusal(media::SystemError::Shell{5});
  const std::string warning = " WARN quarn:// registration failed: " + refusal.display();
  auto warned = [&](const StartedApp& started) {
    return std::ranges::any_of(started.log_lines(),
                               [&](const std::string& line) { return line.ends_with(warning); });
  };
  {
    // Registered already: nothing is written, so the refusal never shows.
    StartedApp started;
    started.fake->desktop->scheme_handler = "/opt/quarn/bin/quarn";
    started.fake->desktop->scheme_failure = refusal;
    ASSERT_TRUE(started.start());
    ASSERT_TRUE(eventually([&] { return started.fake->desktop->checks_done.load() > 0; }));
    EXPECT_EQ(started.fake->desktop->registrations_done.load(), 0);
    EXPECT_FALSE(warned(started));
  }
  StartedApp started;
  started.fake->desktop->scheme_failure = refusal;
  ASSERT_TRUE(started.start());
  EXPECT_TRUE(eventually([&] { return warned(started); }));
  EXPECT_EQ(started.fake->desktop->scheme_handler, std::nullopt);
}

TEST(InitAppState, StartsWithoutWaitingForTheDesktopToRegisterTheScheme) {
  // The desktop's tools are slow; here they answer only once start-up is over.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // With worker threads, as the program runs: without, the test's pumping
  // waits for every blocking job.
  StartOptions options;
  options.workers = 2;
  StartedApp started(options);
  started.fake->desktop->before_registering = [released] {
    released.wait_for(std::chrono::seconds(10));
  };
  ASSERT_TRUE(started.start());
  EXPECT_TRUE(started.state());
  EXPECT_EQ(started.fake->desktop->registrations_done.load(), 0);
  release.set_value();
  ASSERT_TRUE(registration_over(started));
  EXPECT_EQ(started.fake->desktop->scheme_handler, "/opt/quarn/bin/quarn");
}

TEST(InitAppState, PointsALaunchAtLoginEntryOfAnotherCopyAtThisProgram) {
  struct Case {
    const char* name;
    bool launch_at_login;
    std::optional<std::string> entry_before;
    std::optional<std::string> entry_after;
    bool names_a_gone_program = false;
  };
  const Case cases[] = {
      {"another copy's entry", true, "/home/me/quarn/build/default/app/quarn",
       "/opt/quarn/bin/quarn"},
      {"this program's entry", true, "/opt/quarn/bin/quarn", "/opt/quarn/bin/quarn"},
      {"an entry the user removed", true, std::nullopt, std::nullopt},
      {"launch at login off", false, "/home/me/quarn/build/default/app/quarn",
       "/home/me/quarn/build/default/app/quarn"},
      {"an uninstalled copy's entry", true, "/home/me/.local/bin/quarn", "/opt/quarn/bin/quarn",
       true},
      {"an uninstalled copy's entry, launch at login off", false, "/home/me/.local/bin/quarn",
       std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartOptions options;
    options.prepare = [&c](const std::filesystem::path& data_dir) {
      core::Settings settings;
      settings.onboarding_completed = true;
      settings.launch_at_login = c.launch_at_login;
      testing::store_settings(data_dir, settings);
    };
    StartedApp started(options);
    started.fake->desktop->autostart = c.entry_before;
    if (c.names_a_gone_program) started.fake->desktop->gone_program = c.entry_before;
    ASSERT_TRUE(started.start());
    // The entry is seen to before the scheme is asked about.
    ASSERT_TRUE(eventually([&] { return started.fake->desktop->checks_done.load() > 0; }));
    EXPECT_EQ(started.fake->desktop->autostart, c.entry_after);
    if (c.entry_before != c.entry_after) {
      EXPECT_EQ(started.fake->desktop->last_approval, media::AutostartApproval::Keep)
          << "the user's own off in the desktop's list must survive";
    }
  }
}

TEST(InitAppState, AppliesTheHistoryRetentionAtStart) {
  auto with_rows = [](core::HistoryRetention retention) {
    return [retention](const std::filesystem::path& data_dir) {
      auto store = store::Store::open((data_dir / "quarn.db").string());
      ASSERT_TRUE(store);
      core::Settings settings;
      settings.onboarding_completed = true;
      settings.history_retention = retention;
      ASSERT_TRUE(store::SettingsTable(**store).save_settings(settings));
      core::LookupResult old_answer;
      old_answer.text = "old";
      old_answer.word = core::WordEntry{.headword = "old", .sense_in_context = "long ago"};
      core::LookupResult new_answer = old_answer;
      new_answer.text = "new";
      new_answer.word->headword = "new";
      store::History history(**store);
      // Ten days before the virtual clock's start, and one minute before it.
      ASSERT_TRUE(history.record(old_answer, store::CaptureMethod::Uia, {},
                                 1'800'000'000'000 - 10 * 86'400'000LL));
      ASSERT_TRUE(
          history.record(new_answer, store::CaptureMethod::Uia, {}, 1'800'000'000'000 - 60'000));
    };
  };
  const std::pair<core::HistoryRetention, std::vector<std::string>> cases[] = {
      {core::HistoryRetention::forever, {"new", "old"}},
      {core::HistoryRetention::days7, {"new"}},
      {core::HistoryRetention::none, {}},
  };
  for (const auto& [retention, kept] : cases) {
    StartOptions options;
    options.onboarding_completed = false;
    options.prepare = with_rows(retention);
    StartedApp started(options);
    ASSERT_TRUE(started.start());
    auto rows = store::History(*started.state()->store).recent(10);
    ASSERT_TRUE(rows);
    std::vector<std::string> texts;
    for (const auto& row : *rows) texts.push_back(row.text);
    EXPECT_EQ(texts, kept) << core::enum_word(retention);
  }
}

TEST(InitAppState, AFailingStepEndsStartUpAndReleasesThePlatform) {
  struct Case {
    const char* name;
    std::function<void(StartOptions&, const std::filesystem::path& temp)> arrange;
    std::string error_start;
  };
  const Case cases[] = {
      {"newer schema",
       [](StartOptions& options, const auto&) {
         options.prepare = with_sql("PRAGMA user_version=2");
       },
       "the database is at schema version 2, newer than this build understands (1)"},
      {"settings unreadable",
       [](StartOptions& options, const auto&) {
         options.prepare = with_sql("DROP TABLE settings; CREATE TABLE settings(key TEXT)");
       },
       "database error: "},
      {"settings unwritable",
       [](StartOptions& options, const auto&) {
         options.prepare = with_sql(
             "CREATE TRIGGER refuse BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'read "
             "only'); END;");
       },
       "database error: "},
      {"data folder is a file",
       [](StartOptions& options, const auto&) {
         options.onboarding_completed = false;
         options.prepare = [](const std::filesystem::path& data_dir) {
           std::filesystem::create_directories(data_dir.parent_path());
           std::FILE* file = std::fopen(data_dir.c_str(), "w");
           std::fclose(file);
         };
       },
       ""},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    StartOptions options;
    test.arrange(options, {});
    StartedApp started(options);
    auto record = started.record;
    auto result = started.start();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().display().starts_with(test.error_start)) << result.error().display();
    EXPECT_FALSE(started.state());
    EXPECT_TRUE(started.shell.window_labels().empty());
    EXPECT_EQ(started.shell.tray("quarn"), nullptr);
    // The platform's threads were stopped and joined; its input channel has
    // no reader any more.
    EXPECT_EQ(record->starts, 1);
    EXPECT_TRUE(record->layer.expired());
    EXPECT_FALSE(record->input.send(InputEvent{}));
  }
}

TEST(InitAppState, RefusesToStartWithoutAPerUserDataFolder) {
  StartOptions options;
  options.onboarding_completed = false;
  StartedApp started(options);
  shell::HeadlessShell no_folder(started.runtime, shell::HeadlessOptions{.data_dir = std::nullopt});
  auto no_variables = [](std::string_view) { return std::optional<std::string>(); };
  App app(no_folder, started.runtime, Launch{{"quarn"}, "/", no_variables}, started.app->parts(),
          started.temp.path());
  auto state = init_app_state(app);
  ASSERT_FALSE(state);
  EXPECT_FALSE(state.error().display().empty());
  EXPECT_EQ(started.record->starts, 1);
  EXPECT_TRUE(started.record->layer.expired());
}

TEST(ServiceApiBase, KeepsTheDeviceTokenOffPlainConnectionsToOtherMachines) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://quarn.app", "https://quarn.app/api/quarn/v1/"},
      {"  https://quarn.app///  ", "https://quarn.app/api/quarn/v1/"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/quarn/v1/"},
      {"http://localhost:9/", "http://localhost:9/api/quarn/v1/"},
      {"http://quarn.app", std::nullopt},
      {"ftp://quarn.app", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [service_url, expected] : cases) {
    EXPECT_EQ(service_api_base(service_url), expected) << service_url;
  }
}

TEST(DeviceName, KeepsTheFirstLetterOfEachLongWordAndLowersTheRest) {
  auto environment = [](std::optional<std::string> computer_name) {
    return [computer_name](std::string_view name) -> std::optional<std::string> {
      if (name == "COMPUTERNAME") return computer_name;
      return std::nullopt;
    };
  };
  const std::tuple<std::optional<std::string>, const char*, const char*> cases[] = {
      {"DESKTOP-ABC123", "", "Desktop-ABC123"},
      {"MY-LAPTOP", "", "MY-Laptop"},
      {"PC", "", "PC"},
      {"   ", "", "Windows PC"},
      {std::nullopt, "WORKSTATION-7", "Workstation-7"},
      {std::nullopt, "build-box", "build-box"},
      {std::nullopt, "", "Windows PC"},
  };
  for (const auto& [computer_name, host, expected] : cases) {
    EXPECT_EQ(device_name(environment(computer_name), host), expected) << host;
  }
}

}  // namespace
}  // namespace quarn::app
