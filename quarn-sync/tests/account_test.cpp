// The account and the browser sign-in on the virtual clock, against a
// scripted service.
#include "quarn/sync/account.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/sync/testing/fake_service.hpp"
#include "quarn/sync/testing/virtual_runtime.hpp"

namespace quarn::sync {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Kind = SignInPhase::Kind;

// A token store whose writes and removals can be refused.
class ScriptedTokenStore final : public core::TokenStore {
 public:
  // An empty text reads as no token, while stored() shows the member just as it is.
  std::optional<std::string> read() override {
    std::lock_guard lock(mutex);
    return token && !token->empty() ? token : std::nullopt;
  }
  Result<void, core::TokenStoreError> write(std::string_view value) override {
    std::lock_guard lock(mutex);
    // Checked before the assignment, so a refused write leaves the earlier token in place.
    if (refuse) return fail(core::TokenStoreError("Credential Manager refused the device token"));
    token = std::string(value);
    return {};
  }
  Result<void, core::TokenStoreError> delete_() override {
    std::lock_guard lock(mutex);
    if (refuse) return fail(core::TokenStoreError("Credential Manager is locked"));
    token.reset();
    return {};
  }
  std::optional<std::string> stored() {
    std::lock_guard lock(mutex);
    return token;
  }

  std::mutex mutex;
  std::optional<std::string> token;
  // Reading still works while this is set, so an account can start signed in with a token that it
  // then cannot remove.
  bool refuse = false;
};

// Leaves the plan unset, which an exchange may do.
DeviceExchange issued(std::string token) {
  DeviceExchange exchange;
  exchange.device_token = std::move(token);
  exchange.device = {"dev-7", "Desk", "windows", std::nullopt, std::nullopt};
  return exchange;
}

Me account_answer(std::optional<std::string> email = "reader@example.com") {
  Me me;
  me.user = {"u-1", std::move(email)};
  me.plan = {"free", "Free"};
  me.quota.resets_at = "2026-02-01";
  me.quota.limit = 100;
  me.quota.used = 7;
  return me;
}

class AccountTest : public ::testing::Test {
 protected:
  // Ends the tasks while the service and the token store still exist. Members go in reverse order,
  // so the runtime would otherwise be the last to go, with its tasks outliving what they use.
  ~AccountTest() override { vr.shut_down(); }

  // Each call gives a new account over the same token store, so a test puts the token in place
  // first and makes the account afterwards.
  std::shared_ptr<Account> make_account() { return Account::create(vr.runtime(), service, tokens); }

  template <typename Make>
  void run(Make make) {
    // Time stands still here, so this finishes only tasks that do not sleep. Once a latency is
    // set, tests spawn the task and advance the clock themselves.
    vr.spawn(std::move(make));
    vr.idle();
  }

  // Declared first because the fake service below is built from its runtime.
  testing::VirtualRuntime vr;
  std::shared_ptr<testing::FakeService> service =
      std::make_shared<testing::FakeService>(vr.runtime());
  std::shared_ptr<ScriptedTokenStore> tokens = std::make_shared<ScriptedTokenStore>();
};

// The cases show the parts between hyphens treated one by one: DESKTOP and ABCD keep only their
// first capital, while the short WIN, MY and PC, the part with digits and the one with a letter
// outside ASCII stay as they are. A name with blanks around it loses just the blanks. A name that
// is unset, blank or not valid UTF-8 gives "Windows PC".
TEST(DeviceNameTest, FollowsTheComputersName) {
  // The accented letter is a string literal of its own because a hex escape takes in every hex
  // digit after it, and the C of COLE is one.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {"DESKTOP-7QK2LMN", "Desktop-7QK2LMN"},
      {"LAPTOP", "Laptop"},
      {"desktop", "desktop"},
      {"WIN", "WIN"},
      {"MY-OFFICE-PC", "MY-Office-PC"},
      {"\xC3\x89"
       "COLE-PC",
       "\xC3\x89"
       "COLE-PC"},
      {" DESKTOP-AB ", "DESKTOP-AB"},
      {"DESKTOP--ABCD", "Desktop--Abcd"},
      {std::nullopt, "Windows PC"},
      {"", "Windows PC"},
      {" \t", "Windows PC"},
      {"\xFF\xFE", "Windows PC"},
  };
  for (const auto& [computer, expected] : cases) {
    EXPECT_EQ(device_name(computer), expected) << computer.value_or("<unset>");
  }
}

TEST(AccountInfoTest, TakesTheFactsOfTheAccountAnswer) {
  AccountInfo info = account_info_from_me(account_answer());
  // The plan is shown by its name "Free", not by its id "free".
  EXPECT_EQ(info, (AccountInfo{"reader@example.com", "Free", "2026-02-01", std::nullopt, 7u, 100u,
                               true}));
  // An empty email must come out as none, and so must a reset date that was not sent.
  Me bare = account_answer("");
  bare.quota.resets_at.reset();
  info = account_info_from_me(bare);
  EXPECT_EQ(info.email, std::nullopt);
  EXPECT_EQ(info.resets_at, std::nullopt);
}

TEST_F(AccountTest, StartsSignedInOnlyWithAStoredToken) {
  EXPECT_FALSE(make_account()->is_signed_in());
  // The scripted store already turns this empty text into none when the account reads it.
  tokens->token = "";
  EXPECT_FALSE(make_account()->is_signed_in());
  tokens->token = "t-1";
  EXPECT_TRUE(make_account()->is_signed_in());
  // Nothing has been refreshed yet, so the account knows only that there is a token.
  EXPECT_EQ(make_account()->info(), (AccountInfo{.signed_in = true}));
}

TEST_F(AccountTest, RefreshShowsTheAccountOrWhatWentWrong) {
  tokens->token = "t-1";
  auto account = make_account();
  service->me = [] { return ApiResult<Me>(account_answer()); };
  run([&]() -> Task<void> { co_await account->refresh(); });
  EXPECT_EQ(account->info().plan, "Free");

  // Another failure keeps the facts and shows its text.
  service->me = []() -> ApiResult<Me> {
    return fail(ApiError::network(testing::FakeService::kHost, "timed out"));
  };
  run([&]() -> Task<void> { co_await account->refresh(); });
  EXPECT_EQ(account->info().message, "Couldn't reach quarn.test: timed out");
  EXPECT_EQ(account->info().plan, "Free");
  EXPECT_TRUE(account->info().signed_in);

  // The service no longer knows the token: signed out, token gone.
  service->me = []() -> ApiResult<Me> {
    return fail(ApiError::signed_out(testing::FakeService::kHost));
  };
  // Capturing starts just before this refresh, so that lines from the earlier failure cannot enter
  // the count below.
  log::Capture log;
  run([&]() -> Task<void> { co_await account->refresh(); });
  EXPECT_EQ(account->info(), AccountInfo::signed_out());
  EXPECT_EQ(tokens->stored(), std::nullopt);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("INFO quarn.test signed this device out"));

  // Without a token nothing is asked.
  const std::size_t asked = service->calls().mes;
  run([&]() -> Task<void> { co_await account->refresh(); });
  EXPECT_EQ(service->calls().mes, asked);
  EXPECT_EQ(account->info(), AccountInfo::signed_out());
}

TEST_F(AccountTest, AnAnswerAboutATokenReplacedMeanwhileChangesNothing) {
  tokens->token = "old";
  auto account = make_account();
  // The refusal takes five seconds: asked with "old" at 0s, replaced by "new" at 1s, answered at
  // 5s and checked at 11s. Had the account acted on that answer, the new token would be gone.
  service->latency = 5s;
  service->me = []() -> ApiResult<Me> {
    return fail(ApiError::signed_out(testing::FakeService::kHost));
  };
  vr.spawn([&]() -> Task<void> { co_await account->refresh(); });
  vr.advance(1s);
  // A sign-in keeps a new token while the refusal of the old one travels.
  run([&]() -> Task<void> { co_await account->save_token("new"); });
  vr.advance(10s);
  EXPECT_EQ(tokens->stored(), "new");
  EXPECT_TRUE(account->info().signed_in);

  // The same for an answer that arrives after a sign-out.
  service->me = [] { return ApiResult<Me>(account_answer()); };
  // Asked at 11s, signed out at 12s, answered at 16s. This time the answer is a success, and it
  // must not bring the account's facts back.
  vr.spawn([&]() -> Task<void> { co_await account->refresh(); });
  vr.advance(1s);
  account->sign_out_locally();
  EXPECT_EQ(account->info(), AccountInfo::signed_out());  // at once
  vr.advance(10s);
  EXPECT_EQ(account->info(), AccountInfo::signed_out());
}

TEST_F(AccountTest, ARejectionOfAnOlderTokenIsIgnored) {
  tokens->token = "t-1";
  auto account = make_account();
  // The generation stands for the token held at this moment. Saving another token moves it on, so
  // a rejection that carries the old number can be told from one about the token now kept.
  const std::uint64_t before = account->token_generation();
  run([&]() -> Task<void> { co_await account->save_token("t-2"); });
  // Starts as the opposite of the expected answer, so a task that never finished would fail the
  // test.
  bool rejected = true;
  run([&]() -> Task<void> { rejected = co_await account->on_device_rejected(before); });
  EXPECT_FALSE(rejected);
  EXPECT_EQ(tokens->stored(), "t-2");
  run([&]() -> Task<void> {
    rejected = co_await account->on_device_rejected(account->token_generation());
  });
  EXPECT_TRUE(rejected);
  EXPECT_EQ(tokens->stored(), std::nullopt);
}

TEST_F(AccountTest, SignOutRevokesAndSignsOutLocallyWhateverHappens) {
  tokens->token = "t-1";
  auto account = make_account();
  service->revoke = [](const std::string&) -> ApiResult<void> {
    return fail(ApiError::network(testing::FakeService::kHost, "offline"));
  };
  log::Capture log;
  run([&]() -> Task<void> { co_await account->sign_out(); });
  // The empty text is how the fake service notes device_revoke, the call that names no token.
  EXPECT_THAT(service->calls().revoked, ElementsAre(""));
  EXPECT_EQ(tokens->stored(), std::nullopt);
  EXPECT_EQ(account->info(), AccountInfo::signed_out());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("WARN couldn't revoke the device; signing out locally "
                                        "error=Couldn't reach quarn.test: offline"));

  // A token that cannot be removed is logged; the account shows signed out all the same.
  tokens->token = "t-2";
  tokens->refuse = true;
  // A new account reads "t-2" from the store and so starts signed in again; the refusal set above
  // does not touch reading.
  account = make_account();
  // The account changes before this returns, but the removal runs on as a task. It is joined below
  // so that its warning is in the log when the test looks.
  TaskHandle removal = account->sign_out_locally();
  EXPECT_FALSE(account->is_signed_in());
  run([&]() -> Task<void> { co_await removal.join(); });
  EXPECT_THAT(log.text(), HasSubstr("WARN couldn't delete the device token "
                                    "error=Credential Manager is locked"));
}

// ------------------------------------------------------------------ sign-in

class SignInTest : public AccountTest {
 protected:
  std::shared_ptr<SignInService> make_sign_in() {
    SignInConfig config;
    config.device_name = "Desktop-7";
    return SignInService::create(vr.runtime(), service, account, config);
  }

  SignInPage page(bool dark = false) {
    return {[dark] { return dark; },
            [this](const std::string& address) -> Result<void, std::string> {
              // Noted before the refusal, so `opened` lists every attempt and not just the pages
              // that opened.
              opened.push_back(address);
              if (refuse_to_open) return fail(std::string("no browser"));
              return {};
            }};
  }

  void start() {
    // Only queues the task; nothing happens until the test runs the runtime or moves the clock.
    vr.spawn([this]() -> Task<void> { co_await sign_in->start(page()); });
  }
  // Runs a completion and gives its answer once it has ended.
  std::optional<bool> complete(std::string link, Duration wait = 0s) {
    // The task shares this slot, so it can still write its answer if `wait` is too short and this
    // function has returned. None then means that the completion has not ended.
    auto answer = std::make_shared<std::optional<bool>>();
    vr.spawn([this, link, answer]() -> Task<void> { *answer = co_await sign_in->complete(link); });
    vr.advance(wait);
    return *answer;
  }

  // Must come before `sign_in`, whose initialiser uses it: members are initialised in the order of
  // their declaration.
  std::shared_ptr<Account> account = make_account();
  std::shared_ptr<SignInService> sign_in = make_sign_in();
  std::vector<std::string> opened;
  bool refuse_to_open = false;
};

TEST_F(SignInTest, OpensTheCheckedPageWithItsThemeAndWaits) {
  // The link arrives with a theme of its own, the opposite of the page's. It is taken out and the
  // page's theme is added at the end, so "?theme=dark&x=1" becomes "?x=1&theme=light" and the
  // address never holds two themes.
  service->start = [] {
    return ApiResult<DeviceStart>(
        DeviceStart{"QRN-1", "https://quarn.test/device?theme=dark&x=1", 600});
  };
  vr.spawn([this]() -> Task<void> { co_await sign_in->start(page(false)); });
  vr.idle();
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
  EXPECT_THAT(opened, ElementsAre("https://quarn.test/device?x=1&theme=light"));

  // A page that does not open leaves the sign-in waiting, with a warning.
  refuse_to_open = true;
  log::Capture log;
  // Starts again while the first sign-in still waits; a new start is not held back by it.
  vr.spawn([this]() -> Task<void> { co_await sign_in->start(page(true)); });
  vr.idle();
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
  EXPECT_EQ(opened.back(), "https://quarn.test/device?x=1&theme=dark");
  EXPECT_THAT(log.text(), HasSubstr("WARN couldn't open the sign-in page: no browser"));
}

TEST_F(SignInTest, AStartThatFailsOpensNothing) {
  struct Case {
    std::function<ApiResult<DeviceStart>()> answer;
    std::string warning;
  };
  // The ftp and http links are well formed and name the usual host and path, so the scheme is what
  // makes them fail.
  const Case cases[] = {
      {[]() -> ApiResult<DeviceStart> {
         return fail(ApiError::network(testing::FakeService::kHost, "offline"));
       },
       "sign-in didn't start: Couldn't reach quarn.test: offline"},
      {[] {
         return ApiResult<DeviceStart>(DeviceStart{"c", "ftp://quarn.test/device", 600});
       },
       "sign-in didn't start: The server sent a sign-in link this app will not open."},
      {[] {
         return ApiResult<DeviceStart>(DeviceStart{"c", "http://quarn.test/device", 600});
       },
       "sign-in didn't start: The server sent a sign-in link this app will not open."},
      {[] {
         return ApiResult<DeviceStart>(DeviceStart{"c", "not a link", 600});
       },
       "sign-in didn't start: The server sent a sign-in link this app will not open."},
  };
  for (const Case& c : cases) {
    service->start = c.answer;
    // Made afresh for each case, so a warning from the case before cannot satisfy this one. The
    // phase is already Failed from the second case on, which leaves the warning as the proof that
    // this start failed.
    log::Capture log;
    start();
    vr.idle();
    EXPECT_EQ(sign_in->phase().kind, Kind::Failed) << c.warning;
    EXPECT_THAT(log.text(), HasSubstr("WARN " + c.warning));
  }
  EXPECT_TRUE(opened.empty());
  // Nothing waits: a link now finds no sign-in.
  log::Capture log;
  EXPECT_EQ(complete("quarn://auth?grant=g"), false);
  EXPECT_THAT(log.text(), HasSubstr("sign-in callback failed: No sign-in is waiting for that "
                                    "link. Start again from Quarn."));
}

TEST_F(SignInTest, OnlyTheNewestOfTwoStartsOpensItsPage) {
  service->latency = 10s;
  int answered = 0;
  // The fake service calls this when the latency is over, so n=1 belongs to the request sent at 0s
  // and n=2 to the one sent at 1s.
  service->start = [&] {
    ++answered;
    return ApiResult<DeviceStart>(
        DeviceStart{"c", "https://quarn.test/device?n=" + std::to_string(answered), 600});
  };
  log::Capture log;
  start();
  vr.advance(1s);
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());  // unchanged while the request runs
  start();
  // Now at 10s, when the first request is answered. The second was sent at 1s and is due at 11s,
  // so nothing may be open yet.
  vr.advance(9s);  // the first answer arrives after the second start
  EXPECT_TRUE(opened.empty());
  EXPECT_THAT(log.text(), HasSubstr("WARN sign-in didn't start: Sign-in was cancelled."));
  vr.advance(1s);
  EXPECT_THAT(opened, ElementsAre("https://quarn.test/device?n=2&theme=light"));
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
}

TEST_F(SignInTest, APendingSignInExpiresAfterTenMinutes) {
  start();
  // One second short of ten minutes. The next step lands on 600s exactly, which already counts as
  // expired.
  vr.advance(599s);
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
  vr.advance(1s);
  EXPECT_EQ(sign_in->phase(), SignInPhase::failed(SignInError::TimedOut{}));
  log::Capture log;
  EXPECT_EQ(complete("quarn://auth?grant=late"), false);
  EXPECT_THAT(log.text(), HasSubstr("No sign-in is waiting for that link."));
  // The late link is turned away before the service is asked, so its grant is not used up.
  EXPECT_TRUE(service->calls().grants.empty());

  // A cancelled sign-in does not time out later.
  start();
  vr.advance(10s);
  sign_in->cancel();
  // Goes past the 600 seconds the cancelled sign-in had, so a timer left running would show here
  // as a failure.
  vr.advance(700s);
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());
}

TEST_F(SignInTest, ACallbackExchangesTheGrantAndKeepsTheToken) {
  service->exchange = [](const std::string& grant) -> ApiResult<DeviceExchange> {
    // Refusing other grants proves that the link was taken apart correctly: the sign-in succeeds
    // only if exactly "g-1" arrives.
    if (grant != "g-1") return fail(ApiError::http(testing::FakeService::kHost, 400, "unknown"));
    return issued("token-1");
  };
  start();
  vr.idle();
  log::Capture log;
  // Blanks around the link and capitals in AUTH are both accepted.
  EXPECT_EQ(complete("  quarn://AUTH?grant=g-1 "), true);
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());
  EXPECT_EQ(tokens->stored(), "token-1");
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("INFO signed in to quarn.test device=dev-7")));
  // The token is a secret and must not reach the log, even on success.
  EXPECT_THAT(log.text(), ::testing::Not(HasSubstr("token-1")));
  // The same link again finds nothing waiting.
  EXPECT_EQ(complete("quarn://auth?grant=g-1"), false);
  // A single entry shows that the repeated link was stopped before another exchange.
  EXPECT_THAT(service->calls().grants, ElementsAre("g-1"));
}

TEST_F(SignInTest, TextsThatAreNotSignInLinksAreIgnoredSilently) {
  start();
  vr.idle();
  log::Capture log;
  // In turn: an empty grant, another name in place of auth, an empty grant followed by a filled
  // one, another scheme, and nothing after the scheme. The third shows that a later grant does not
  // make up for an empty first one.
  for (const char* text : {"quarn://auth?grant=", "quarn://login?grant=abc",
                           "quarn://auth?grant=&grant=abc", "https://auth?grant=abc", "quarn://"}) {
    EXPECT_EQ(complete(text), false) << text;
  }
  // Texts of this kind leave no warning, unlike a proper link that finds no sign-in waiting.
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(service->calls().grants.empty());
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
}

TEST_F(SignInTest, AStrayLinkDoesNotEndTheWaitingSignIn) {
  service->exchange = [](const std::string& grant) -> ApiResult<DeviceExchange> {
    if (grant != "real") {
      return fail(ApiError::http(testing::FakeService::kHost, 400, "That grant is not known."));
    }
    return issued("token-1");
  };
  start();
  vr.idle();
  log::Capture log;
  EXPECT_EQ(complete("quarn://auth?grant=junk"), false);
  EXPECT_THAT(log.text(), HasSubstr("WARN sign-in callback failed: quarn.test returned 400"));
  // The service's 400 concerns only that grant, so the sign-in goes on waiting for the right one.
  // A network error, by contrast, is shown as a failure.
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
  EXPECT_EQ(complete("quarn://auth?grant=real"), true);
  EXPECT_EQ(tokens->stored(), "token-1");
}

TEST_F(SignInTest, AnExchangeThatFailsShowsItsErrorAndTheLinkMayBeTriedAgain) {
  bool offline = true;
  // Holds `offline` by reference, so changing it below brings the service back without a new
  // script.
  service->exchange = [&](const std::string&) -> ApiResult<DeviceExchange> {
    if (offline) return fail(ApiError::network(testing::FakeService::kHost, "offline"));
    return issued("token-1");
  };
  start();
  vr.idle();
  EXPECT_EQ(complete("quarn://auth?grant=g"), false);
  EXPECT_EQ(sign_in->phase(),
            SignInPhase::failed(ApiError::network(testing::FakeService::kHost, "offline")));
  offline = false;
  // Completes straight from the Failed phase, with no new start: the failed exchange did not use
  // up the waiting sign-in.
  EXPECT_EQ(complete("quarn://auth?grant=g"), true);
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());
}

TEST_F(SignInTest, ATokenThatCannotBeKeptFailsTheSignIn) {
  service->exchange = [](const std::string&) { return ApiResult<DeviceExchange>(issued("t")); };
  tokens->refuse = true;
  start();
  vr.idle();
  EXPECT_EQ(complete("quarn://auth?grant=g"), false);
  // The error holds the store's own text; the words before it are added by display().
  EXPECT_EQ(sign_in->phase(),
            SignInPhase::failed(SignInError::Save{"Credential Manager refused the device token"}));
  EXPECT_EQ(sign_in->phase().error->display(),
            "Couldn't save the sign-in: Credential Manager refused the device token");
}

TEST_F(SignInTest, ACancelDuringTheExchangeDiscardsItsToken) {
  service->exchange = [](const std::string&) {
    return ApiResult<DeviceExchange>(issued("token-new"));
  };
  start();
  vr.idle();
  // Set only now, when the page is already open, so the five seconds slow the exchange and the
  // later revoke but not the start.
  service->latency = 5s;
  auto answer = std::make_shared<std::optional<bool>>();
  // Spawned by hand because the test has to cancel halfway; the complete() helper looks at the
  // answer only once, right after its wait.
  vr.spawn([&, answer]() -> Task<void> {
    *answer = co_await sign_in->complete("quarn://auth?grant=g");
  });
  vr.advance(1s);
  EXPECT_EQ(sign_in->phase(), SignInPhase::exchanging());
  sign_in->cancel();
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());
  // Long enough for both remaining steps: the exchange is answered at 5s, and revoking its token
  // takes another five seconds.
  vr.advance(20s);
  EXPECT_EQ(*answer, false);
  EXPECT_EQ(tokens->stored(), std::nullopt);
  EXPECT_FALSE(account->is_signed_in());
  // Revoked by naming the token, since it was never stored. A revoke of the stored token would
  // appear here as an empty text.
  EXPECT_THAT(service->calls().revoked, ElementsAre("token-new"));
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());
}

TEST_F(SignInTest, AFailedPhaseShowsUntilTheNextAnswerArrives) {
  service->start = []() -> ApiResult<DeviceStart> {
    return fail(ApiError::network(testing::FakeService::kHost, "offline"));
  };
  start();
  vr.idle();
  ASSERT_EQ(sign_in->phase().kind, Kind::Failed);
  // Added after the first failure, so the second start stays unanswered for five seconds: at 4s
  // the old failure still shows, at 5s the answer replaces it.
  service->latency = 5s;
  service->start = [] { return ApiResult<DeviceStart>(DeviceStart{"c", "https://q.test/", 600}); };
  start();
  vr.advance(4s);
  EXPECT_EQ(sign_in->phase().kind, Kind::Failed);
  vr.advance(1s);
  EXPECT_EQ(sign_in->phase(), SignInPhase::waiting_for_browser());
  sign_in->cancel();
  EXPECT_EQ(sign_in->phase(), SignInPhase::idle());
}

}  // namespace
}  // namespace quarn::sync
