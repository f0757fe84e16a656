// The program's account driver over loopback HTTP against the service double,
// with a real notebook file: a whole cycle from the browser sign-in to the
// sign-out, with a remote edit pulled and a local edit pushed on the way.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "account_driver.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/sync/iso8601.hpp"
#include "quarn/sync/testing/notebook_file.hpp"
#include "quarn/sync/testing/virtual_runtime.hpp"
#include "quarn/tools/account_service.hpp"
#include "quarn/tools/service_double.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class AccountDriverLoopbackTest : public ::testing::Test {
 protected:
  ~AccountDriverLoopbackTest() override {
    // The watch's handle and the driver's go before the runtime that made them.
    watch.abort();
    vr.idle();
    watch = {};
    driver.reset();
    vr.shut_down();
  }

  std::shared_ptr<AccountDriver> make_driver() {
    AccountInputs inputs{"Desk-7",        server.base_url() + "/api/quarn/v1/",
                         "windows/0.1.0", "0.1.0",
                         tokens,          notebook.store()};
    AccountDriverHooks hooks;
    hooks.report = [this](const AccountStatus& status) { reports.push_back(status); };
    hooks.open_page = [this](const std::string& address) -> Result<void, std::string> {
      opened.push_back(address);
      return {};
    };
    AccountDriverOptions options = AccountDriverOptions::defaults();
    options.token_host = "127.0.0.1";
    options.request_timeout = 5s;
    return create_account_driver(vr.runtime(), inputs, std::move(hooks), options);
  }

  // The driver with its account watch running, as the program starts it.
  void start_driver() {
    driver = make_driver();
    watch = vr.runtime().spawn([driver = driver]() -> Task<void> {
      auto watching = driver->run_account_watch();
      co_await std::move(watching);
    });
  }

  template <typename Step>
  void run(Step step) {
    vr.spawn([driver = driver, step]() -> Task<void> { co_await step(*driver); });
    vr.idle();
  }

  tools::ServiceDouble server;
  tools::AccountService service{server};
  sync::testing::VirtualRuntime vr;
  sync::testing::NotebookFile notebook{[this] { return vr.now(); }};
  std::shared_ptr<core::testing::MemoryTokenStore> tokens =
      std::make_shared<core::testing::MemoryTokenStore>();
  std::vector<AccountStatus> reports;
  std::vector<std::string> opened;
  std::shared_ptr<AccountDriver> driver;
  TaskHandle watch;
};

TEST_F(AccountDriverLoopbackTest, SignsInSyncsBothWaysAndSignsOut) {
  const std::string apple = notebook.save("apple", vr.now() - 60'000, "a round fruit");
  start_driver();

  // The browser part: the page opens, the user approves, the link comes back.
  driver->start_sign_in();
  vr.idle();
  ASSERT_THAT(opened, SizeIs(1));
  EXPECT_THAT(opened[0], HasSubstr("theme=light"));
  EXPECT_EQ(driver->status().state, AccountState::signing_in);
  std::optional<std::string> grant = service.approve_latest();
  ASSERT_TRUE(grant);
  run([link = "quarn://auth?grant=" + *grant](AccountDriver& d) {
    return d.complete_sign_in(link);
  });

  ASSERT_THAT(service.live_tokens(), SizeIs(1));
  EXPECT_EQ(tokens->read(), service.live_tokens()[0]);
  AccountStatus signed_in = driver->status();
  EXPECT_EQ(signed_in.state, AccountState::signed_in);
  EXPECT_EQ(signed_in.email, "reader@example.com");
  EXPECT_EQ(signed_in.plan, "Free");
  ASSERT_TRUE(signed_in.sync);
  EXPECT_EQ(signed_in.sync->pending, 0u);
  EXPECT_EQ(signed_in.sync->last_error, std::nullopt);
  EXPECT_EQ(reports.back(), signed_in);
  std::optional<nlohmann::json> pushed = service.memo(apple);
  ASSERT_TRUE(pushed);
  EXPECT_EQ((*pushed)["meaning"], "a round fruit");

  // An edit made on the web arrives with the next run.
  nlohmann::json remote = *pushed;
  remote["note"] = "edited on the web";
  remote["updatedAt"] = sync::format_iso8601_ms(vr.now() + 1000);
  service.put_memo(remote);
  driver->request_sync();
  vr.advance(2s);
  store::Notebook book(*notebook.store());
  auto rows = book.export_rows("", std::nullopt);
  ASSERT_TRUE(rows);
  ASSERT_THAT(*rows, SizeIs(1));
  EXPECT_EQ((*rows)[0].note, "edited on the web");

  // A local edit goes the other way, stamped after the service's time.
  vr.advance(1s);
  auto edited = book.update_note(apple, "edited here", driver->edit_timestamp());
  ASSERT_TRUE(edited && *edited);
  driver->request_sync();
  vr.advance(2s);
  EXPECT_EQ(service.memo(apple).value()["note"], "edited here");
  EXPECT_EQ(driver->status().sync->pending, 0u);

  // Signing out: sync stops, the service forgets the device, the token goes.
  Result<void, std::string> revoked = fail(std::string("not run"));
  vr.spawn([&]() -> Task<void> {
    co_await driver->stop_sync();
    auto revoking = driver->revoke_device();
    revoked = co_await std::move(revoking);
    driver->sign_out_locally();
  });
  vr.idle();
  EXPECT_TRUE(revoked) << revoked.error();
  EXPECT_THAT(service.live_tokens(), IsEmpty());
  EXPECT_EQ(tokens->read(), std::nullopt);
  EXPECT_EQ(driver->status(), AccountStatus{});
  EXPECT_EQ(reports.back(), AccountStatus{});
}

TEST_F(AccountDriverLoopbackTest, AnEchoedTokenReachesNoAccountEventToThePages) {
  start_driver();
  driver->start_sign_in();
  vr.idle();
  std::optional<std::string> grant = service.approve_latest();
  ASSERT_TRUE(grant);
  run([link = "quarn://auth?grant=" + *grant](AccountDriver& d) {
    return d.complete_sign_in(link);
  });
  ASSERT_EQ(driver->status().state, AccountState::signed_in);
  const std::string token = tokens->read().value_or("");
  ASSERT_FALSE(token.empty());

  // A gateway that repeats the Authorization header in its refusals.
  auto echo = [&](int status) {
    return tools::ScriptedAnswer::refusal(
        status, nlohmann::json({{"error", "x"}, {"message", "bad bearer " + token + " …"}}).dump());
  };
  notebook.save("pear", vr.now(), "a fruit");
  server.answer_once("/api/quarn/v1/memo/batch", echo(500));
  driver->request_sync();
  vr.advance(2s);
  ASSERT_TRUE(driver->status().sync);
  EXPECT_EQ(driver->status().sync->last_error, "127.0.0.1 returned 500: bad bearer  …");
  server.answer_once("/api/quarn/v1/me", echo(503));
  run([](AccountDriver& d) { return d.refresh(); });
  EXPECT_EQ(driver->status().message, "127.0.0.1 returned 503: bad bearer  …");

  ASSERT_FALSE(reports.empty());
  for (const AccountStatus& report : reports) {
    const std::string payload = account_changed_payload(report);
    EXPECT_EQ(payload.find(token), std::string::npos) << payload;
  }
}

}  // namespace
}  // namespace quarn::app
