#include "account_status.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quarn/core/settings.hpp"

namespace quarn::app {
namespace {

using Failure = SignInStanding::Failure;
using Stage = SignInStanding::Stage;

AccountFacts signed_in_facts() {
  AccountFacts facts;
  facts.signed_in = true;
  facts.email = "ada@example.org";
  facts.plan = "Plus";
  facts.used = 41;
  facts.limit = 500;
  facts.resets_at = "2026-02-01T00:00:00Z";
  facts.message = "Couldn't reach quarn.app: refused";
  return facts;
}

SignInStanding in_stage(Stage stage) {
  SignInStanding standing;
  standing.stage = stage;
  return standing;
}

SyncStatus some_sync() {
  return SyncStatus{1'767'225'600'000, 3, "the last push failed"};
}

TEST(AccountStatusTest, StateAndMessageFollowTheSignInAndTheStoredToken) {
  const std::string unreachable =
      "Couldn't reach " + built_in_service_host() + ". Check your connection and try again.";
  struct Case {
    const char* name;
    bool signed_in;
    SignInStanding sign_in;
    AccountState state;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"idle, signed out", false, {}, AccountState::signed_out, std::nullopt},
      {"idle, signed in: the refresh's message",
       true,
       {},
       AccountState::signed_in,
       "Couldn't reach quarn.app: refused"},
      // An older token does not hide a sign-in in progress.
      {"browser open over an old token", true, in_stage(Stage::waiting_for_browser),
       AccountState::signing_in, "Couldn't reach quarn.app: refused"},
      {"exchanging", false, in_stage(Stage::exchanging), AccountState::signing_in, std::nullopt},
      {"timed out, never signed in", false, SignInStanding::failed(Failure::timed_out),
       AccountState::signed_out, "Sign-in timed out. Start again when you're ready."},
      {"timed out over an old token", true, SignInStanding::failed(Failure::timed_out),
       AccountState::signed_in, "Sign-in timed out. Start again when you're ready."},
      {"cancelled", false, SignInStanding::failed(Failure::cancelled), AccountState::signed_out,
       "Sign-in cancelled."},
      {"service not reached", false, SignInStanding::failed(Failure::service_unreachable),
       AccountState::signed_out, unreachable},
      {"any other failure", false,
       SignInStanding::failed(Failure::other, "quarn.app returned 500: busy"),
       AccountState::signed_out, "Sign-in didn't finish: quarn.app returned 500: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AccountFacts facts = c.signed_in ? signed_in_facts() : AccountFacts{};
    if (!c.signed_in) facts.message.reset();
    const AccountStatus status = build_account_status(facts, c.sign_in, some_sync());
    EXPECT_EQ(status.state, c.state);
    EXPECT_EQ(status.message, c.message);
  }
}

TEST(AccountStatusTest, TheAccountFactsAreCopiedAndSyncIsShownOnlyWhileSignedIn) {
  const AccountStatus signed_in = build_account_status(signed_in_facts(), {}, some_sync());
  EXPECT_EQ(signed_in.email, "ada@example.org");
  EXPECT_EQ(signed_in.plan, "Plus");
  EXPECT_EQ(signed_in.used, 41u);
  EXPECT_EQ(signed_in.limit, 500u);
  EXPECT_EQ(signed_in.resets_at, "2026-02-01T00:00:00Z");
  EXPECT_EQ(signed_in.sync, some_sync());

  // The sync engine may still hold an old status after a sign-out.
  AccountFacts signed_out;
  signed_out.signed_in = false;
  const AccountStatus status = build_account_status(signed_out, {}, some_sync());
  EXPECT_EQ(status.sync, std::nullopt);
  EXPECT_EQ(status.email, std::nullopt);
  EXPECT_EQ(status.used, std::nullopt);
}

TEST(AccountStatusTest, TheUnreachableServiceIsNamedByTheBuiltInHostNotTheSetting) {
  const std::string host = built_in_service_host();
  EXPECT_FALSE(host.empty());
  EXPECT_EQ(host.find('/'), std::string::npos);
  EXPECT_NE(std::string(core::kDefaultServiceUrl).find(host), std::string::npos);

  // The facts may carry another host (from the serviceUrl setting); the
  // message does not take it.
  AccountFacts facts;
  facts.message = "Couldn't reach lookup.example.org: refused";
  const auto status = build_account_status(
      facts, SignInStanding::failed(Failure::service_unreachable), SyncStatus{});
  EXPECT_EQ(status.message, "Couldn't reach " + host + ". Check your connection and try again.");
}

}  // namespace
}  // namespace quarn::app
