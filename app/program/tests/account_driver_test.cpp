// The program's account driver on the virtual clock, over a scripted service,
// an in-memory token store and a real notebook file: the account view, the
// browser sign-in with its expiry, the callback's follow-up, the account
// task and a device the service signed out.
#include "account_driver.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/sync/testing/fake_service.hpp"
#include "quarn/sync/testing/notebook_file.hpp"
#include "quarn/sync/testing/virtual_runtime.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using sync::ApiError;
using sync::ApiResult;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using FakeService = sync::testing::FakeService;

sync::Me account_answer() {
  sync::Me me;
  me.user = {"u-1", "reader@example.com"};
  me.plan = {"free", "Free"};
  me.quota.resets_at = "2026-02-01";
  me.quota.limit = 100;
  me.quota.used = 7;
  return me;
}

sync::DeviceExchange issued(std::string token) {
  sync::DeviceExchange exchange;
  exchange.device_token = std::move(token);
  exchange.device = {"dev-7", "Desk", "windows", std::nullopt, std::nullopt};
  return exchange;
}

class AccountDriverTest : public ::testing::Test {
 protected:
  AccountDriverTest() {
    service->me = [] { return ApiResult<sync::Me>(account_answer()); };
    service->exchange = [](const std::string& grant) -> ApiResult<sync::DeviceExchange> {
      if (grant != "good") return fail(ApiError::http(FakeService::kHost, 400, "unknown grant"));
      return issued("token-2");
    };
  }
  ~AccountDriverTest() override {
    // The watch's handle and the driver's go before the runtime that made them.
    watch.abort();
    vr.idle();
    watch = {};
    driver.reset();
    vr.shut_down();
  }

  std::shared_ptr<AccountDriver> make_driver() {
    AccountInputs inputs{"Desk-7",        "https://quarn.test/api/quarn/v1/",
                         "windows/0.1.0", "0.1.0",
                         tokens,          notebook.store()};
    AccountDriverHooks hooks;
    hooks.report = [this](const AccountStatus& status) { reports.push_back(status); };
    hooks.dark_page = [this] { return dark; };
    hooks.open_page = [this](const std::string& address) -> Result<void, std::string> {
      opened.push_back(address);
      return {};
    };
    AccountDriverOptions options = AccountDriverOptions::defaults();
    options.service = service;
    return create_account_driver(vr.runtime(), inputs, std::move(hooks), options);
  }

  void start_watch() {
    watch = vr.runtime().spawn([driver = driver]() -> Task<void> {
      auto watching = driver->run_account_watch();
      co_await std::move(watching);
    });
    vr.idle();
  }
  void complete(std::string link) {
    vr.spawn([driver = driver, link]() -> Task<void> {
      auto completing = driver->complete_sign_in(link);
      co_await std::move(completing);
    });
    vr.idle();
  }
  template <typename Step>
  void run(Step step) {
    vr.spawn([driver = driver, step]() -> Task<void> { co_await step(*driver); });
    vr.idle();
  }

  sync::testing::VirtualRuntime vr;
  sync::testing::NotebookFile notebook{[this] { return vr.now(); }};
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>(vr.runtime());
  std::shared_ptr<core::testing::MemoryTokenStore> tokens =
      std::make_shared<core::testing::MemoryTokenStore>();
  std::vector<AccountStatus> reports;
  std::vector<std::string> opened;
  bool dark = false;
  std::shared_ptr<AccountDriver> driver;
  TaskHandle watch;
};

TEST_F(AccountDriverTest, TheAccountViewShowsEachWayASignInEnds) {
  struct Case {
    std::string name;
    std::function<ApiResult<sync::DeviceStart>()> start;
    Duration wait;
    AccountState state;
    std::optional<std::string> message;
  };
  auto page = [](std::string address) {
    return [address] {
      return ApiResult<sync::DeviceStart>(sync::DeviceStart{"QRN-1", address, 600});
    };
  };
  const Case cases[] = {
      {"waiting", page("https://quarn.test/device"), 0s, AccountState::signing_in, std::nullopt},
      {"expired", page("https://quarn.test/device"), 600s, AccountState::signed_out,
       "Sign-in timed out. Start again when you're ready."},
      {"unreachable",
       []() -> ApiResult<sync::DeviceStart> {
         return fail(ApiError::network(FakeService::kHost, "offline"));
       },
       0s, AccountState::signed_out,
       "Couldn't reach quarn.app. Check your connection and try again."},
      {"refused",
       []() -> ApiResult<sync::DeviceStart> {
         return fail(ApiError::http(FakeService::kHost, 503, "down for maintenance"));
       },
       0s, AccountState::signed_out,
       "Sign-in didn't finish: quarn.test returned 503: down for maintenance"},
      {"unsafe page", page("http://example.com/device"), 0s, AccountState::signed_out,
       "Sign-in didn't finish: The server sent a sign-in link this app will not open."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->start = c.start;
    driver = make_driver();
    driver->start_sign_in();
    vr.idle();
    vr.advance(c.wait);
    AccountStatus status = driver->status();
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.message, c.message);
    EXPECT_EQ(status.sync, std::nullopt);
    driver->cancel_sign_in();
    EXPECT_EQ(driver->status(), AccountStatus{});
  }
  // Only the pages of the good starts were opened, light unless asked dark.
  EXPECT_THAT(opened, ElementsAre("https://quarn.test/device?theme=light",
                                  "https://quarn.test/device?theme=light"));
  dark = true;
  service->start = page("https://quarn.test/device");
  driver->start_sign_in();
  vr.idle();
  EXPECT_EQ(opened.back(), "https://quarn.test/device?theme=dark");
}

TEST_F(AccountDriverTest, ACallbackSignsInRefreshesAndSyncsTheWholeNotebook) {
  const std::string first = notebook.save("apple", vr.now() - 5000);
  const std::string second = notebook.save("pear", vr.now() - 4000);
  // Both were synced with an earlier account, which left a pull position.
  ASSERT_TRUE(notebook.sync()->set_sync_cursor("c-9"));
  notebook.exec("UPDATE memo_items SET needs_sync = 0");
  driver = make_driver();
  start_watch();
  EXPECT_EQ(service->calls().mes, 0u);

  driver->start_sign_in();
  vr.idle();
  EXPECT_EQ(driver->status().state, AccountState::signing_in);
  complete("quarn://auth?grant=good");

  EXPECT_EQ(tokens->read(), "token-2");
  FakeService::Calls calls = service->calls();
  EXPECT_EQ(calls.mes, 1u);
  ASSERT_THAT(calls.pushes, SizeIs(1));
  std::vector<std::string> pushed;
  for (const store::SyncMemo& row : calls.pushes[0]) pushed.push_back(row.id);
  EXPECT_THAT(pushed, ElementsAre(first, second));
  EXPECT_THAT(calls.pulls, ElementsAre(std::nullopt, std::nullopt));  // the run, then the loop's
  EXPECT_EQ(notebook.pending(), 0u);

  AccountStatus status = driver->status();
  EXPECT_EQ(status.state, AccountState::signed_in);
  EXPECT_EQ(status.email, "reader@example.com");
  EXPECT_EQ(status.plan, "Free");
  EXPECT_EQ(status.used, 7u);
  EXPECT_EQ(status.limit, 100u);
  EXPECT_EQ(status.resets_at, "2026-02-01");
  EXPECT_EQ(status.sync, (SyncStatus{vr.now(), 0, std::nullopt}));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), status);
  EXPECT_TRUE(std::any_of(reports.begin(), reports.end(), [](const AccountStatus& s) {
    return s.state == AccountState::signing_in;
  }));

  // The loop goes on every 5 minutes, and 2 s after a local change.
  vr.advance(300s);
  EXPECT_EQ(service->pull_count(), 3u);
  notebook.save("plum", vr.now());
  driver->request_sync();
  vr.advance(2s);
  EXPECT_EQ(service->push_count(), 2u);
  EXPECT_EQ(reports.back().sync->last_synced_at, vr.now());
}

TEST_F(AccountDriverTest, AStrayOrLateCallbackChangesNothing) {
  driver = make_driver();
  driver->start_sign_in();
  vr.idle();
  // A grant the service does not know leaves the sign-in waiting.
  complete("quarn://auth?grant=junk");
  EXPECT_EQ(driver->status().state, AccountState::signing_in);

  // A cancel during the exchange: the token is revoked, not kept, and
  // nothing is refreshed or synced.
  service->latency = 1s;
  vr.spawn([driver = driver]() -> Task<void> {
    auto completing = driver->complete_sign_in("quarn://auth?grant=good");
    co_await std::move(completing);
  });
  vr.advance(500ms);
  driver->cancel_sign_in();
  vr.advance(5s);
  EXPECT_EQ(tokens->read(), std::nullopt);
  FakeService::Calls calls = service->calls();
  EXPECT_THAT(calls.revoked, ElementsAre("token-2"));
  EXPECT_EQ(calls.mes, 0u);
  EXPECT_THAT(calls.pulls, IsEmpty());
  EXPECT_EQ(driver->status(), AccountStatus{});
}

TEST_F(AccountDriverTest, TheAccountTaskRefreshesAndSyncsADeviceSignedInAtStart) {
  tokens->write("token-1");
  service->pull = [](const std::optional<std::string>&) {
    sync::PullPage page;
    page.server_time = sync::testing::kStartMillis + 60'000;  // the service's clock is ahead
    return ApiResult<sync::PullPage>(page);
  };
  driver = make_driver();
  EXPECT_TRUE(driver->is_signed_in());
  start_watch();
  EXPECT_EQ(service->calls().mes, 1u);
  EXPECT_EQ(service->pull_count(), 1u);
  EXPECT_EQ(reports.back().email, "reader@example.com");
  EXPECT_EQ(reports.back().sync->last_synced_at, vr.now());
  // Edits are stamped no earlier than the service's time.
  EXPECT_EQ(driver->edit_timestamp(), sync::testing::kStartMillis + 60'000);

  // A refresh that fails keeps the facts and shows why.
  service->me = []() -> ApiResult<sync::Me> {
    return fail(ApiError::network(FakeService::kHost, "offline"));
  };
  run([](AccountDriver& d) { return d.refresh(); });
  EXPECT_EQ(reports.back().state, AccountState::signed_in);
  EXPECT_EQ(reports.back().email, "reader@example.com");
  EXPECT_EQ(reports.back().message, "Couldn't reach quarn.test: offline");
}

TEST_F(AccountDriverTest, ADeviceTheServiceSignedOutIsSignedOutOnceAndSyncStops) {
  struct Case {
    std::string name;
    bool refused_by_me;  // else by the sync run
  };
  for (const Case& c : {Case{"by the account answer", true}, Case{"by a sync run", false}}) {
    SCOPED_TRACE(c.name);
    tokens->write("token-1");
    ASSERT_TRUE(notebook.sync()->set_sync_cursor("c-3"));
    const bool refused_by_me = c.refused_by_me;
    service->me = [refused_by_me]() -> ApiResult<sync::Me> {
      if (refused_by_me) return fail(ApiError::signed_out(FakeService::kHost));
      return account_answer();
    };
    service->pull = [](const std::optional<std::string>&) -> ApiResult<sync::PullPage> {
      return fail(ApiError::signed_out(FakeService::kHost));
    };
    const std::size_t pulls_before = service->pull_count();
    log::Capture log;
    driver = make_driver();
    start_watch();

    EXPECT_EQ(tokens->read(), std::nullopt);
    EXPECT_EQ(notebook.cursor(), std::nullopt);
    EXPECT_EQ(driver->status(), AccountStatus{});
    EXPECT_EQ(reports.back(), AccountStatus{});
    const std::vector<std::string> lines = log.lines();
    const auto rejections = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("quarn.test signed this device out") != std::string::npos;
    });
    EXPECT_EQ(rejections, 1) << log.text();
    // Nothing more is asked of the service until a new sign-in.
    const std::size_t pulls = service->pull_count();
    EXPECT_LE(pulls - pulls_before, 1u);
    vr.advance(1000s);
    EXPECT_EQ(service->pull_count(), pulls);
    watch.abort();
    vr.idle();
  }
}

TEST_F(AccountDriverTest, SignOutStepsStopSyncRevokeAndForgetTheToken) {
  tokens->write("token-1");
  driver = make_driver();
  start_watch();
  ASSERT_EQ(service->pull_count(), 1u);

  service->revoke = [](const std::string&) -> ApiResult<void> {
    return fail(ApiError::http(FakeService::kHost, 500, "try later"));
  };
  Result<void, std::string> revoked;
  vr.spawn([&]() -> Task<void> {
    co_await driver->stop_sync();
    auto revoking = driver->revoke_device();
    revoked = co_await std::move(revoking);
    driver->sign_out_locally();
  });
  vr.idle();
  EXPECT_EQ(revoked, fail(std::string("quarn.test returned 500: try later")));
  EXPECT_EQ(tokens->read(), std::nullopt);
  EXPECT_FALSE(driver->is_signed_in());
  EXPECT_EQ(reports.back(), AccountStatus{});
  vr.advance(600s);
  EXPECT_EQ(service->pull_count(), 1u);
}

// The device token travels to the built-in service's host, or to a service
// on this machine; never to another host the setting names.
TEST(AccountDriverOptionsTest, TheTokenBelongsToTheBuiltInHostOrToThisMachine) {
  const std::string built_in = AccountDriverOptions::defaults().token_host;
  ASSERT_FALSE(built_in.empty());
  const struct {
    std::optional<std::string> api_base;
    std::string token_host;
  } cases[] = {
      {std::nullopt, built_in},
      {"https://" + built_in + "/api/quarn/v1/", built_in},
      {"https://staging.example/api/quarn/v1/", built_in},
      {"http://127.0.0.1:4100/api/quarn/v1/", "127.0.0.1"},
      {"http://LocalHost:4100/api/quarn/v1/", "localhost"},
      {"http://127.0.0.1./api/quarn/v1/", built_in},      // not an exact loopback spelling
      {"http://me:pw@127.0.0.1/api/quarn/v1/", built_in},  // refused outright
      {"not an address", built_in},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccountDriverOptions::for_service(c.api_base).token_host, c.token_host)
        << c.api_base.value_or("(none)");
  }
}

// The hooks of the running program, on the headless shell.
TEST(ProgramAccountHooksTest, ReportToThePagesAndOpenThePageInTheSettingsTheme) {
  testing::AppFixture app({.with_account = false});
  std::shared_ptr<AppState> registered;
  AccountDriverHooks hooks = program_account_hooks(app.shell, [&] { return registered; });

  // Before the state is registered.
  EXPECT_FALSE(hooks.dark_page());
  EXPECT_EQ(hooks.open_page("https://quarn.app/device"),
            fail(std::string("Quarn is still starting")));

  registered = app.state;
  struct Case {
    core::Appearance appearance;
    bool light_theme;
    bool dark;
  };
  for (const Case c :
       {Case{core::Appearance::dark, true, true}, Case{core::Appearance::light, false, false},
        Case{core::Appearance::system, true, false}, Case{core::Appearance::system, false, true}}) {
    app.state->settings.appearance = c.appearance;
    app.flow->edit([&](testing::FlowScript& script) { script.theme.light_theme = c.light_theme; });
    EXPECT_EQ(hooks.dark_page(), c.dark) << core::enum_word(c.appearance);
  }
  EXPECT_TRUE(hooks.open_page("https://quarn.app/device"));
  EXPECT_THAT(app.flow->calls(), ElementsAre("open_external_url https://quarn.app/device"));

  AccountStatus status;
  status.state = AccountState::signed_in;
  status.email = "reader@example.com";
  hooks.report(status);
  auto sent = app.events_to("settings");
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_EQ(sent[0].first, "account:changed");
  EXPECT_EQ(sent[0].second["account"]["email"], "reader@example.com");
  EXPECT_THAT(app.event_names_to("onboarding"), ElementsAre("account:changed"));
}

}  // namespace
}  // namespace quarn::app
