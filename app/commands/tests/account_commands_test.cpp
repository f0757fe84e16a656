// The account commands: the sign-in is only started, the cancel always
// resets the phase, and the sign-out runs its steps in order and never fails.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(AccountCommands, SignInAndCancelOnlyStartAndStopTheDriversWork) {
  AppFixture app;
  EXPECT_EQ(app.invoke("settings", "account_sign_in").json(), "null");
  EXPECT_EQ(app.invoke("settings", "account_cancel_sign_in").json(), "null");
  EXPECT_EQ(app.invoke("settings", "account_cancel_sign_in").json(), "null");
  EXPECT_THAT(app.account->calls(),
              ElementsAre("start_sign_in", "cancel_sign_in", "cancel_sign_in"));
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
}

TEST(AccountCommands, SignOutStopsSyncRevokesDeletesAndThenTellsThePages) {
  AppFixture app;
  app.account->set_signed_in(true);
  auto answer = app.invoke_only("settings", "account_sign_out");
  EXPECT_FALSE(answer.ready());  // answered by its task
  app.pump();
  EXPECT_EQ(answer.json(), "null");
  EXPECT_THAT(app.account->calls(), ElementsAre("stop_sync", "revoke_device", "sign_out_locally"));
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
  EXPECT_THAT(app.event_names_to("onboarding"), ElementsAre("settings:changed"));
  EXPECT_EQ(app.events_to("settings")[0].second["view"]["account"]["state"], "signedOut");
}

TEST(AccountCommands, ARefusedRevocationIsLoggedAndTheSignOutGoesOn) {
  AppFixture app;
  app.account->set_revoke_result(fail(std::string("Couldn't reach Quarn")));
  log::Capture log;
  EXPECT_EQ(app.invoke("settings", "account_sign_out").json(), "null");
  EXPECT_THAT(app.account->calls(), ElementsAre("stop_sync", "revoke_device", "sign_out_locally"));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("WARN couldn't revoke the device; signing out locally "
                                        "error=Couldn't reach Quarn"));
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
}

TEST(AccountCommands, AnInternalBuildOnlyBroadcasts) {
  testing::FixtureOptions options;
  options.with_account = false;
  AppFixture app(options);
  EXPECT_EQ(app.invoke("settings", "account_sign_in").json(), "null");
  EXPECT_EQ(app.invoke("settings", "account_cancel_sign_in").json(), "null");
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
  EXPECT_EQ(app.invoke("settings", "account_sign_out").json(), "null");
  EXPECT_THAT(app.event_names_to("settings"), ElementsAre("settings:changed"));
  EXPECT_EQ(app.events_to("settings")[0].second["view"]["account"],
            nlohmann::json::parse(R"({"email":null,"limit":null,
              "message":"Internal build — sign-in and sync are off in this build",
              "plan":null,"resetsAt":null,"state":"internal","sync":null,"used":null})"));
}

}  // namespace
}  // namespace quarn::app
