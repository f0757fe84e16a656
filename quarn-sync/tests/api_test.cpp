// The client of the account and sync API against the service double over loopback.
#include "quarn/sync/api.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/testing/run_task.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/core/testing/stalled_token_store.hpp"
#include "quarn/sync/auth.hpp"
#include "quarn/tools/account_service.hpp"
#include "quarn/tools/service_double.hpp"
#include "support/wire_samples.hpp"

namespace quarn::sync {
namespace {

using namespace std::chrono_literals;
using tools::ScriptedAnswer;

constexpr std::string_view kMe = "/api/quarn/v1/me";
constexpr std::string_view kMemo = "/api/quarn/v1/memo";
constexpr std::string_view kBatch = "/api/quarn/v1/memo/batch";
// A stored token as long and random as the service's (texts lose every copy of it).
constexpr std::string_view kToken = "tok-4f1c9e27b";

class ApiClientTest : public ::testing::Test {
 protected:
  ApiClientConfig config(std::optional<std::string> service_url = std::nullopt) const {
    ApiClientConfig config;
    config.service_url = service_url.value_or(server.base_url());
    config.token_host = "127.0.0.1";
    config.request_timeout = 5s;
    return config;
  }
  ApiClient client_for(ApiClientConfig config) {
    return ApiClient(runtime, std::move(config), tokens);
  }

  template <typename Make>
  auto run(Make make) {
    return quarn::testing::run_task(runtime, std::move(make));
  }

  // Signs a device in through the service's API and stores its token.
  void sign_in(const ApiClient& client) {
    PkcePair pkce = new_pkce_verifier();
    ASSERT_TRUE(run(
        [&] { return client.device_sign_in_start("Desk-1", "windows", "0.1.0", pkce.challenge); }));
    std::optional<std::string> grant = service.approve_latest();
    ASSERT_TRUE(grant);
    ApiResult<DeviceExchange> exchange =
        run([&] { return client.device_sign_in_exchange(*grant, pkce.verifier); });
    ASSERT_TRUE(exchange) << exchange.error().display();
    ASSERT_TRUE(tokens->write(exchange->device_token));
  }

  tools::ServiceDouble server;
  tools::AccountService service{server};
  Runtime runtime{quarn::testing::test_runtime_options()};
  std::shared_ptr<core::testing::MemoryTokenStore> tokens =
      std::make_shared<core::testing::MemoryTokenStore>();
};

TEST_F(ApiClientTest, BaseAddressIsTrimmedAndKeepsItsPath) {
  std::string port = std::to_string(server.port());
  const std::pair<std::string, std::string> cases[] = {
      {server.base_url(), "http://127.0.0.1:" + port + "/api/quarn/v1/"},
      {"  " + server.base_url() + "///\t", "http://127.0.0.1:" + port + "/api/quarn/v1/"},
      {"HTTP://127.0.0.1:" + port + "/base/", "http://127.0.0.1:" + port + "/base/api/quarn/v1/"},
  };
  for (const auto& [setting, base] : cases) {
    ApiClient client = client_for(config(setting));
    ASSERT_TRUE(client.api_base()) << setting;
    EXPECT_EQ(client.api_base()->href(), base);
  }
  tokens->write(kToken);
  ApiClient based = client_for(config(server.base_url() + "/base"));
  run([&] { return based.fetch_me(); });
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/base/api/quarn/v1/me");
}

TEST_F(ApiClientTest, AnUnusableAddressSendsNothing) {
  tokens->write(kToken);
  const std::string elsewhere = "http://127.0.0.2:" + std::to_string(server.port());
  struct AddressCase {
    std::string setting;
    std::string display;
    std::string token_host = "127.0.0.1";
  };
  const AddressCase cases[] = {
      {"", "The 127.0.0.1 address is not set."},
      {"   ", "The 127.0.0.1 address is not set."},
      {"not an address", "The 127.0.0.1 address is not set."},
      {"ftp://127.0.0.1/", "The 127.0.0.1 address is not set."},
      {"http://", "The 127.0.0.1 address is not set."},
      {"file:///tmp/x", "The 127.0.0.1 address is not set."},
      // No host of its own: "https:" + "/api/quarn/v1/" would name the host "api".
      {"https://", "The api address is not set.", "api"},
      {"https:///", "The api address is not set.", "api"},
      // A host the stored token was not issued for.
      {"https://quarn.example", "This device signs in at 127.0.0.1, not at quarn.example."},
      {"https://127.0.0.1.example/",
       "This device signs in at 127.0.0.1, not at 127.0.0.1.example."},
      {elsewhere, "This device signs in at 127.0.0.1, not at 127.0.0.2."},
      // The token would cross the network in the clear.
      {"http://quarn.example",
       "The quarn.example address doesn't use https, which the sign-in needs.", "quarn.example"},
  };
  for (const AddressCase& c : cases) {
    ApiClientConfig with_host = config(c.setting);
    with_host.token_host = c.token_host;
    ApiClient client = client_for(with_host);
    EXPECT_FALSE(client.api_base()) << c.setting;
    ApiResult<Me> me = run([&] { return client.fetch_me(); });
    ApiResult<DeviceStart> start =
        run([&] { return client.device_sign_in_start("n", "windows", "0.1.0", "c"); });
    ApiResult<std::vector<PushOutcome>> push =
        run([&] { return client.push_memos({testing::bare_row("m")}); });
    for (const ApiError& error : {me.error(), start.error(), push.error()}) {
      EXPECT_TRUE(error.is<ApiError::NotConfigured>()) << c.setting;
      EXPECT_EQ(error.display(), c.display) << c.setting;
    }
  }
  // The address is judged before the token: with neither, still NotConfigured.
  tokens->delete_();
  ApiClient client = client_for(config("ftp://127.0.0.1/"));
  EXPECT_TRUE(run([&] { return client.fetch_me(); }).error().is<ApiError::NotConfigured>());
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ApiClientTest, SignsInReadsTheAccountAndRevokes) {
  ApiClient client = client_for(config());
  tokens->write("an-old-token");  // never sent with the sign-in calls
  PkcePair pkce = new_pkce_verifier();
  ApiResult<DeviceStart> start = run(
      [&] { return client.device_sign_in_start("Desk-1", "windows", "0.1.0", pkce.challenge); });
  ASSERT_TRUE(start) << start.error().display();
  EXPECT_EQ(start->verification_url, "https://quarn.test/device?code=" + start->code);
  std::optional<std::string> grant = service.approve(start->code);
  ASSERT_TRUE(grant);
  EXPECT_EQ(parse_sign_in_callback("quarn://auth?grant=" + *grant), grant);
  ApiResult<DeviceExchange> exchange =
      run([&] { return client.device_sign_in_exchange(*grant, pkce.verifier); });
  ASSERT_TRUE(exchange) << exchange.error().display();
  EXPECT_EQ(exchange->device.name, "Desk-1");
  EXPECT_EQ(exchange->plan, (QuarnPlan{"free", "Free"}));

  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/quarn/v1/auth/device/start");
  EXPECT_EQ(requests[0].body, R"({"platform":"windows","name":"Desk-1","appVersion":"0.1.0",)"
                              R"("codeChallenge":")" +
                                  pkce.challenge + R"("})");
  EXPECT_EQ(requests[1].path, "/api/quarn/v1/auth/device/exchange");
  EXPECT_EQ(requests[1].body,
            R"({"grant":")" + *grant + R"(","codeVerifier":")" + pkce.verifier + R"("})");
  for (const tools::RecordedRequest& request : requests) {
    EXPECT_EQ(request.header("Authorization"), std::nullopt);
    EXPECT_EQ(request.header("X-Quarn-Client"), "windows/0.1.0");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
  }

  tokens->write(exchange->device_token);
  ApiResult<Me> me = run([&] { return client.fetch_me(); });
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->user.email, "reader@example.com");
  EXPECT_EQ(me->plan.name, "Free");
  EXPECT_EQ(me->quota, (Quota{"2026-02-01", 100, 7, 93}));
  EXPECT_EQ(me->device->id, exchange->device.id);
  EXPECT_EQ(me->server_time, 1'768'478'400'000);
  tools::RecordedRequest me_request = server.requests().back();
  EXPECT_EQ(me_request.method, "GET");
  EXPECT_EQ(me_request.path, kMe);
  EXPECT_EQ(me_request.body, "");
  EXPECT_EQ(me_request.header("Authorization"), "Bearer " + exchange->device_token);

  ApiResult<void> revoked = run([&] { return client.device_revoke(); });
  ASSERT_TRUE(revoked) << revoked.error().display();
  EXPECT_EQ(server.requests().back().body, "{}");
  EXPECT_TRUE(service.live_tokens().empty());
  // The service now refuses the token.
  EXPECT_TRUE(run([&] { return client.fetch_me(); }).error().is<ApiError::SignedOut>());
}

TEST_F(ApiClientTest, AWrongVerifierIsRefusedByTheService) {
  ApiClient client = client_for(config());
  PkcePair pkce = new_pkce_verifier();
  run([&] { return client.device_sign_in_start("Desk-1", "windows", "0.1.0", pkce.challenge); });
  std::optional<std::string> grant = service.approve_latest();
  ApiResult<DeviceExchange> exchange =
      run([&] { return client.device_sign_in_exchange(*grant, new_pkce_verifier().verifier); });
  ASSERT_FALSE(exchange);
  EXPECT_EQ(exchange.error().display(),
            "127.0.0.1 returned 400: The verifier does not match the challenge.");
}

TEST_F(ApiClientTest, TheTokenIsReadForEveryRequestAndMustBeSendable) {
  ApiClient client = client_for(config());
  EXPECT_TRUE(run([&] { return client.fetch_me(); }).error().is<ApiError::SignedOut>());
  EXPECT_TRUE(run([&] { return client.device_revoke(); }).error().is<ApiError::SignedOut>());
  EXPECT_TRUE(
      run([&] { return client.pull_memos(std::nullopt, 500); }).error().is<ApiError::SignedOut>());
  tokens->write("");
  EXPECT_EQ(run([&] { return client.fetch_me(); }).error().display(),
            "Signed out — sign in again to sync.");
  EXPECT_EQ(server.request_count(), 0u);

  // A token that would break the request's head is never sent.
  for (std::string token :
       {std::string("tok\r\nX-Injected: 1"), std::string("tok\0en", 6), std::string("tok\x7f")}) {
    tokens->write(token);
    ApiResult<Me> me = run([&] { return client.fetch_me(); });
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().display(),
              "Couldn't reach 127.0.0.1: the Authorization header holds a control character");
  }
  EXPECT_EQ(server.request_count(), 0u);

  sign_in(client);
  EXPECT_TRUE(run([&] { return client.fetch_me(); }));
  tokens->write("replaced");
  EXPECT_EQ(server.requests().back().header("Authorization").value_or("").substr(0, 20),
            "Bearer device-token-");
  run([&] { return client.fetch_me(); });
  EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer replaced");
}

TEST_F(ApiClientTest, ATokenStoreThatDoesNotAnswerIsNoSignOut) {
  auto keyring = std::make_shared<core::testing::StalledTokenStore>(std::string(kToken));
  ApiClientConfig quick = config();
  quick.token_timeout = 200ms;
  ApiClient client(runtime, quick, keyring);
  keyring->hold();
  for (ApiError error : {run([&] { return client.fetch_me(); }).error(),
                         run([&] { return client.pull_memos(std::nullopt, 500); }).error()}) {
    EXPECT_TRUE(error.is<ApiError::NotConfigured>());
    EXPECT_EQ(error.display(), "Couldn't read the sign-in: the keyring did not answer");
  }
  keyring->release();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ApiClientTest, RefusalsAreJudgedByStatusThenCode) {
  ApiClient client = client_for(config());
  tokens->write(kToken);
  using Kind = ApiError::Kind;
  struct Refusal {
    ScriptedAnswer answer;
    Kind kind;
    std::string display;
  };
  ScriptedAnswer html = ScriptedAnswer::refusal(401, "<html>no</html>");
  html.headers = {{"Content-Type", "text/html"}};
  const Refusal cases[] = {
      {html, Kind::signed_out, "Signed out — sign in again to sync."},
      {ScriptedAnswer::refusal(402, ""), Kind::quota_exhausted,
       "This month's lookups are used up."},
      {ScriptedAnswer::refusal(403, R"({"error":"unauthorized"})"), Kind::signed_out, ""},
      {ScriptedAnswer::refusal(401, R"({"error":"quota_exceeded"})"), Kind::signed_out, ""},
      {ScriptedAnswer::refusal(402, R"({"error":"unauthorized"})"), Kind::signed_out, ""},
      {ScriptedAnswer::refusal(403, R"({"error":"quota_exceeded","message":"m"})"),
       Kind::quota_exhausted, ""},
      {ScriptedAnswer::refusal(403, R"({"error":"Unauthorized","message":"No"})"), Kind::http,
       "127.0.0.1 returned 403: No"},
      {ScriptedAnswer::refusal(500, R"({"error":"server_error","message":"Database down"})"),
       Kind::http, "127.0.0.1 returned 500: Database down"},
      {ScriptedAnswer::refusal(503, R"({"error":"busy","message":""})"), Kind::http,
       "127.0.0.1 returned 503: Request failed"},
      {ScriptedAnswer::refusal(400, R"({"error":null,"message":"hidden"})"), Kind::http,
       "127.0.0.1 returned 400: Request failed"},
      {ScriptedAnswer::refusal(404, ""), Kind::http, "127.0.0.1 returned 404: Request failed"},
      {ScriptedAnswer::refusal(409, R"({"error":"conflict","message":" Busy ","retry":true})"),
       Kind::http, "127.0.0.1 returned 409:  Busy "},
      // Redirects are not followed: the token never reaches the new place.
      {ScriptedAnswer::redirect(302, server.base_url() + "/elsewhere"), Kind::http,
       "127.0.0.1 returned 302: Request failed"},
      {ScriptedAnswer::redirect(308, "https://example.com/"), Kind::http,
       "127.0.0.1 returned 308: Request failed"},
      // A refusal too large to read is judged by its status alone.
      {ScriptedAnswer::oversized((1 << 20) + 1, 401), Kind::signed_out, ""},
      {ScriptedAnswer::oversized((1 << 20) + 1, 500), Kind::http,
       "127.0.0.1 returned 500: Request failed"},
  };
  for (const Refusal& c : cases) {
    server.answer_once(std::string(kMe), c.answer);
    ApiResult<Me> me = run([&] { return client.fetch_me(); });
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().kind(), c.kind) << me.error().display();
    if (!c.display.empty()) {
      EXPECT_EQ(me.error().display(), c.display);
    }
  }
  for (const tools::RecordedRequest& request : server.requests()) EXPECT_EQ(request.path, kMe);
}

TEST_F(ApiClientTest, EchoedSecretsAreRemovedFromTheTextsTheServiceSends) {
  ApiClient client = client_for(config());
  const std::string token = "secret-device-token-42";
  tokens->write(token);
  auto echo = [&](int status) {
    return ScriptedAnswer::refusal(
        status, nlohmann::json({{"error", "x"}, {"message", "bad bearer " + token + " …"}}).dump());
  };
  server.answer_once(std::string(kMe), echo(503));
  EXPECT_EQ(run([&] { return client.fetch_me(); }).error().display(),
            "127.0.0.1 returned 503: bad bearer  …");
  server.answer_once(std::string(kBatch), echo(500));
  EXPECT_EQ(run([&] { return client.push_memos({testing::bare_row("m")}); }).error(),
            ApiError::http("127.0.0.1", 500, "bad bearer  …"));
  server.answer_once(std::string(kMemo), echo(409));
  EXPECT_EQ(run([&] { return client.pull_memos(std::nullopt, 500); }).error(),
            ApiError::http("127.0.0.1", 409, "bad bearer  …"));
  // The reader's description quotes what it could not read.
  server.answer_once(std::string(kMe), ScriptedAnswer::json(R"({"user":")" + token + R"("})"));
  EXPECT_EQ(run([&] { return client.fetch_me(); }).error().display(),
            "127.0.0.1 sent something this app couldn't read: invalid type: string \"\", expected "
            "struct QuarnUser at line 1 column 32");
  // A token given for revoking is removed as the stored one is.
  server.answer_once("/api/quarn/v1/auth/device/revoke",
                     ScriptedAnswer::refusal(500, R"({"message":"no such token: issued-7"})"));
  EXPECT_EQ(run([&] { return client.device_revoke_token("issued-7"); }).error().display(),
            "127.0.0.1 returned 500: no such token: ");
  // Text without a secret is used as received.
  server.answer_once(std::string(kMe), ScriptedAnswer::refusal(500, R"({"message":" secret "})"));
  EXPECT_EQ(run([&] { return client.fetch_me(); }).error().display(),
            "127.0.0.1 returned 500:  secret ");
}

TEST_F(ApiClientTest, SuccessfulBodiesMustBeTheRecord) {
  ApiClient client = client_for(config());
  tokens->write(kToken);
  ScriptedAnswer no_content = ScriptedAnswer::refusal(204, "");
  server.answer_once(std::string(kMe), no_content);
  EXPECT_EQ(run([&] { return client.fetch_me(); }).error().display(),
            "127.0.0.1 sent something this app couldn't read: EOF while parsing a value at line 1 "
            "column 0");
  server.answer_once(std::string(kMe), ScriptedAnswer::json(R"({"user":{"id":"u"},"plan":{}})"));
  EXPECT_EQ(
      run([&] { return client.fetch_me(); }).error().display(),
      "127.0.0.1 sent something this app couldn't read: missing field `id` at line 1 column 28");
  // Revoking needs no answer body at all.
  for (ScriptedAnswer answer :
       {no_content, ScriptedAnswer::json("not json"), ScriptedAnswer::oversized((1 << 20) + 1)}) {
    server.answer_once("/api/quarn/v1/auth/device/revoke", answer);
    ApiResult<void> revoked = run([&] { return client.device_revoke(); });
    EXPECT_TRUE(revoked) << revoked.error().display();
  }
}

TEST_F(ApiClientTest, TransportFailuresAreNetworkErrors) {
  ApiClientConfig quick = config();
  quick.request_timeout = 300ms;
  ApiClient client = client_for(quick);
  tokens->write(kToken);
  ScriptedAnswer mid_body = ScriptedAnswer::json(R"({"user":)");
  mid_body.stall_after_chunks = true;
  for (ScriptedAnswer stalled : {ScriptedAnswer::stall(), mid_body}) {
    server.answer_once(std::string(kMe), stalled);
    EXPECT_EQ(run([&] { return client.fetch_me(); }).error().display(),
              "Couldn't reach 127.0.0.1: the request timed out");
  }
  server.release_stalls();

  // More than the limit: reading stops there (it does not wait for the rest,
  // which never comes) and the connection is closed.
  ScriptedAnswer endless = ScriptedAnswer::oversized((1 << 20) + 1);
  endless.stall_after_chunks = true;
  server.answer_once(std::string(kMe), endless);
  ApiResult<Me> oversized = run([&] { return client_for(config()).fetch_me(); });
  EXPECT_EQ(
      oversized.error().display(),
      "127.0.0.1 sent something this app couldn't read: the answer is larger than 1048576 bytes");
  EXPECT_TRUE(server.wait_for_client_disconnects(3, 5s));

  std::string closed;
  {
    tools::ServiceDouble gone;
    closed = gone.base_url();
  }
  ApiResult<Me> refused = run([&] { return client_for(config(closed)).fetch_me(); });
  ASSERT_TRUE(refused.error().is<ApiError::Network>());
  std::string text = refused.error().get_if<ApiError::Network>()->text;
  EXPECT_NE(text.find("127.0.0.1"), std::string::npos) << text;
}

// A connection closed inside the response head is no answer from the
// service, not a refusal with some status.
TEST_F(ApiClientTest, AHeadCutShortIsANetworkError) {
  tokens->write(kToken);
  server.answer_once(std::string(kMe), ScriptedAnswer::raw_bytes("HTTP/1.1 200 OK\r\nContent-Ty"));
  ApiResult<Me> cut = run([&] { return client_for(config()).fetch_me(); });
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is<ApiError::Network>()) << cut.error().display();
  EXPECT_TRUE(cut.error().display().starts_with("Couldn't reach 127.0.0.1: "))
      << cut.error().display();
}

TEST_F(ApiClientTest, PullEncodesItsQueryAndReadsPages) {
  ApiClient client = client_for(config());
  sign_in(client);
  const std::pair<std::optional<std::string>, std::string> queries[] = {
      {std::nullopt, "/api/quarn/v1/memo?limit=500"},
      {"", "/api/quarn/v1/memo?limit=500"},
      {"abc", "/api/quarn/v1/memo?since=abc&limit=500"},
      {"a b&c=d/é*~", "/api/quarn/v1/memo?since=a+b%26c%3Dd%2F%C3%A9*%7E&limit=500"},
  };
  for (const auto& [cursor, target] : queries) {
    run([&] { return client.pull_memos(cursor, 500); });
    EXPECT_EQ(server.requests().back().path, target);
    EXPECT_EQ(server.requests().back().method, "GET");
  }

  service.put_memo(nlohmann::json::parse(testing::full_memo_json("a")));
  service.put_memo(nlohmann::json::parse(testing::bare_memo_json("b")));
  ApiResult<PullPage> first = run([&] { return client.pull_memos(std::nullopt, 1); });
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->rows, std::vector<store::SyncMemo>{testing::full_row("a")});
  EXPECT_TRUE(first->has_more);
  EXPECT_EQ(first->server_time, 1'768'478'400'000);
  ApiResult<PullPage> second = run([&] { return client.pull_memos(first->next_cursor, 500); });
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->rows, std::vector<store::SyncMemo>{testing::bare_row("b")});
  EXPECT_FALSE(second->has_more);

  server.answer_once(
      std::string(kMemo),
      ScriptedAnswer::json(testing::pull_answer(
          {testing::bare_memo_json("ok"), testing::bare_memo_json("bad", "2024-01-01")})));
  EXPECT_EQ(
      run([&] { return client.pull_memos(std::nullopt, 500); }).error().display(),
      "127.0.0.1 sent something this app couldn't read: memo bad has a bad timestamp: 2024-01-01");
}

TEST_F(ApiClientTest, PushSendsTheBatchAndSortsTheVerdicts) {
  ApiClient client = client_for(config());
  sign_in(client);
  std::size_t before = server.request_count();
  ApiResult<std::vector<PushOutcome>> nothing = run([&] { return client.push_memos({}); });
  ASSERT_TRUE(nothing);
  EXPECT_TRUE(nothing->empty());
  EXPECT_EQ(server.request_count(), before);

  std::vector<store::SyncMemo> rows = {testing::full_row("a"), testing::bare_row("b")};
  ApiResult<std::vector<PushOutcome>> applied = run([&] { return client.push_memos(rows); });
  ASSERT_TRUE(applied) << applied.error().display();
  EXPECT_EQ(*applied,
            (std::vector<PushOutcome>{{PushOutcome::Applied{"a"}}, {PushOutcome::Applied{"b"}}}));
  tools::RecordedRequest request = server.requests().back();
  EXPECT_EQ(request.path, kBatch);
  EXPECT_EQ(request.body, write_push_request(rows));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(service.memos().size(), 2u);

  // An older copy of "a" is stale; the same term under a new id is merged.
  store::SyncMemo older = testing::full_row("a");
  older.updated_at -= 1000;
  older.note = "older";
  store::SyncMemo twin = testing::bare_row("c");
  twin.updated_at = testing::bare_row("b").updated_at + 5;
  twin.note = "from the second device";
  ApiResult<std::vector<PushOutcome>> verdicts = run([&] {
    return client.push_memos({older, twin});
  });
  ASSERT_TRUE(verdicts) << verdicts.error().display();
  store::SyncMemo canonical = twin;
  canonical.id = "b";
  EXPECT_EQ(*verdicts, (std::vector<PushOutcome>{{PushOutcome::Stale{testing::full_row("a")}},
                                                 {PushOutcome::Merged{"c", "b", canonical}}}));

  server.answer_once(std::string(kBatch),
                     ScriptedAnswer::json(R"({"results":[{"id":"a","outcome":"stale","item":)" +
                                          testing::bare_memo_json("a", "noon") + "}]}"));
  EXPECT_EQ(run([&] { return client.push_memos(rows); }).error().display(),
            "127.0.0.1 sent something this app couldn't read: memo a has a bad timestamp: noon");
}

TEST_F(ApiClientTest, AnAbandonedRequestLeavesTheOthersAlone) {
  ApiClient client = client_for(config());
  sign_in(client);
  server.answer_once(std::string(kMemo), ScriptedAnswer::stall());
  TaskHandle pull =
      runtime.spawn([&]() -> Task<void> { co_await client.pull_memos(std::nullopt, 500); });
  ASSERT_TRUE(server.wait_for_requests(3, 5s));  // start, exchange, the stalled pull
  ApiResult<Me> me = run([&] { return client.fetch_me(); });
  EXPECT_TRUE(me) << me.error().display();
  pull.abort();
  EXPECT_TRUE(server.wait_for_client_disconnects(1, 5s));
  EXPECT_TRUE(run([&] { return client.fetch_me(); }));
}

}  // namespace
}  // namespace quarn::sync
