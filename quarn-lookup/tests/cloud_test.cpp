#include "cloud.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "event_stream.hpp"
#include "lines.hpp"
#include "quarn/core/present.hpp"
#include "quarn/core/testing/stalled_token_store.hpp"
#include "support/provider_fixture.hpp"
#include "support/service_paths.hpp"

namespace quarn::lookup {
namespace {

using namespace std::chrono_literals;
using testing::conversation;
using testing::delta;
using tools::ScriptedAnswer;
using tools::sse_event;

using testing::kWordPath;

class CloudProviderTest : public testing::ProviderTest {
 protected:
  CloudProvider provider(std::optional<std::string> base, std::chrono::milliseconds timeout = 5s) {
    return CloudProvider({base.value_or(""), "windows/0.1.0", tokens, timeout}, client);
  }
  CloudProvider provider() { return provider(server.base_url()); }

  testing::Outcome lookup(const CloudProvider& cloud, WordRequest request = word_request()) {
    return run([&](StreamSink sink) { return cloud.lookup_word(request, std::move(sink)); });
  }
  static WordRequest word_request() { return {"bank", "en", "zh", "I sat by the bank."}; }

  std::shared_ptr<core::testing::MemoryTokenStore> tokens =
      std::make_shared<core::testing::MemoryTokenStore>("dev-token-1");
};

TEST_F(CloudProviderTest, WordLookupSendsTheRequestAndStreamsTheAnswer) {
  server.answer(kWordPath, ScriptedAnswer::events({{{"type", "meta"}, {"lookupId", "l1"}},
                                                   tools::cloud_delta("{\"field\":"),
                                                   tools::cloud_delta("\"pos\"}\n"),
                                                   tools::cloud_done("conv-9")}));
  testing::Outcome outcome = lookup(provider());
  ASSERT_TRUE(outcome.result) << outcome.result.error().debug_form();
  EXPECT_EQ(outcome.events, (std::vector<StreamEvent>{delta("{\"field\":"), delta("\"pos\"}\n"),
                                                      conversation("conv-9")}));

  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const tools::RecordedRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, kWordPath);
  EXPECT_EQ(
      request.body,
      R"({"context":"I sat by the bank.","sourceLanguage":"en","targetLanguage":"zh","text":"bank"})");
  EXPECT_EQ(request.header("Authorization"), "Bearer dev-token-1");
  EXPECT_EQ(request.header("Accept"), "text/event-stream");
  EXPECT_EQ(request.header("X-Quarn-Client"), "windows/0.1.0");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  std::vector<std::string> order;
  for (const std::string& name : request.header_names()) {
    if (name == "Authorization" || name == "Accept" || name == "X-Quarn-Client" ||
        name == "Content-Type") {
      order.push_back(name);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Authorization", "Accept", "X-Quarn-Client",
                                             "Content-Type"}));
}

TEST_F(CloudProviderTest, RequestBodies) {
  CloudProvider cloud = provider();
  server.answer("/api/quarn/v1/lookup/word",
                ScriptedAnswer::events({tools::cloud_delta("x"), tools::cloud_done()}));
  server.answer("/api/quarn/v1/lookup/translate",
                ScriptedAnswer::events({tools::cloud_delta("x"), tools::cloud_done()}));
  server.answer("/api/quarn/v1/lookup/explain",
                ScriptedAnswer::events({tools::cloud_delta("x"), tools::cloud_done()}));
  struct Case {
    const char* name;
    std::function<ProviderOperation(StreamSink)> start;
    std::string path;
    std::string body;
  };
  const Case cases[] = {
      {"word without context",
       [&](StreamSink sink) {
         return cloud.lookup_word({"run", "en", "de", std::nullopt}, std::move(sink));
       },
       "/api/quarn/v1/lookup/word",
       R"({"context":"","sourceLanguage":"en","targetLanguage":"de","text":"run"})"},
      {"translation",
       [&](StreamSink sink) {
         return cloud.translate({"Guten Tag.", "de", "en", LookupKind::sentence}, std::move(sink));
       },
       "/api/quarn/v1/lookup/translate",
       R"({"kind":"sentence","sourceLanguage":"de","targetLanguage":"en","text":"Guten Tag."})"},
      {"label page with a forged marker",
       [&](StreamSink sink) {
         return cloud.translate_page({{"Open", "x<<<3>> y"}, "en", "ja", PageKind::Label},
                                     std::move(sink));
       },
       "/api/quarn/v1/lookup/translate",
       R"({"format":"segments-v1","pageKind":"label","sourceLanguage":"en","targetLanguage":"ja","text":"<<0>> Open\n<<1>> x< < <3>> y"})"},
      {"explanation without question or conversation",
       [&](StreamSink sink) {
         return cloud.explain({"bank", "en", "zh", std::nullopt, std::nullopt, std::nullopt, false},
                              std::move(sink));
       },
       "/api/quarn/v1/lookup/explain",
       R"({"context":"","sourceLanguage":"en","targetLanguage":"zh","text":"bank"})"},
      {"explanation with both, question untrimmed",
       [&](StreamSink sink) {
         return cloud.explain({"bank", "en", "zh", "By the river.", " why? ", "c-1", true},
                              std::move(sink));
       },
       "/api/quarn/v1/lookup/explain",
       R"({"context":"By the river.","conversationId":"c-1","question":" why? ","sourceLanguage":"en","targetLanguage":"zh","text":"bank"})"},
  };
  for (const Case& c : cases) {
    std::size_t before = server.request_count();
    testing::Outcome outcome = run(c.start);
    EXPECT_TRUE(outcome.result) << c.name;
    ASSERT_EQ(server.request_count(), before + 1) << c.name;
    tools::RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.path, c.path) << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
  }
}

TEST_F(CloudProviderTest, ChecksBeforeSendingComeInOrder) {
  const std::string not_valid = "This build's service address is not valid.";
  struct Case {
    const char* name;
    std::optional<std::string> token;
    std::optional<std::string> base;
    LookupError error;
  };
  const Case cases[] = {
      {"no token, no address", std::nullopt, std::nullopt, LookupError::signed_out()},
      {"no token", std::nullopt, server.base_url(), LookupError::signed_out()},
      {"empty token", "", server.base_url(), LookupError::signed_out()},
      {"no address", "t", std::nullopt,
       LookupError::not_configured("This build has no Quarn service address.")},
      {"not an address", "t", "not a url", LookupError::not_configured(not_valid)},
      {"not http", "t", "ftp://127.0.0.1", LookupError::not_configured(not_valid)},
      {"token over plain http to another host", "t", "http://quarn.example",
       LookupError::not_configured(not_valid)},
      // "https:" + "/api/quarn/v1/..." would name the host "api".
      {"no host of its own", "t", "https://", LookupError::not_configured(not_valid)},
      {"no host with a slash", "t", "https:///", LookupError::not_configured(not_valid)},
  };
  for (const Case& c : cases) {
    if (c.token) {
      ASSERT_TRUE(tokens->write(*c.token));
    } else {
      ASSERT_TRUE(tokens->delete_());
    }
    testing::Outcome outcome = lookup(provider(c.base));
    ASSERT_FALSE(outcome.result) << c.name;
    EXPECT_EQ(outcome.result.error(), c.error) << c.name;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CloudProviderTest, TheTokenGoesOnlyToTheAddressThatWasChecked) {
  // A second listener on another local address stands for the other host
  // that a differently parsed address would reach; it must never be asked.
  tools::ServiceDouble elsewhere("127.0.0.2");
  const std::string port = std::to_string(server.port());
  const std::string other = "127.0.0.2:" + std::to_string(elsewhere.port());
  const std::string not_valid = "This build's service address is not valid.";

  // A backslash is a slash: the service's own host, with "@..." as path.
  for (const std::string& base :
       {"http://127.0.0.1:" + port + "\\@" + other, "http://localhost:" + port + "\\@" + other}) {
    const std::size_t before = server.request_count();
    lookup(provider(base));
    ASSERT_EQ(server.request_count(), before + 1) << base;
    EXPECT_EQ(server.requests().back().path, "/@" + other + kWordPath) << base;
  }
  lookup(provider("http://[::1]:" + port + "\\@" + other));  // nobody listens on ::1 there

  // This machine spelled any other way, or with a user name, is refused.
  const std::size_t before = server.request_count();
  for (const std::string& base : {
           "http://127.0.0.1.:" + port,
           "http://127.0.0.1%2e:" + port,
           "http://127\xe3\x80\x82"
           "0\xe3\x80\x82"
           "0\xe3\x80\x82"
           "1:" +
               port,
           "http://127.1:" + port,
           "http://localhost.:" + port,
           "http://user@127.0.0.1:" + port,
           "http://127.0.0.1:" + port + "@" + other,
       }) {
    testing::Outcome outcome = lookup(provider(base));
    ASSERT_FALSE(outcome.result) << base;
    EXPECT_EQ(outcome.result.error(), LookupError::not_configured(not_valid)) << base;
  }
  EXPECT_EQ(server.request_count(), before);
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// A token store that notes the thread of each read.
class ThreadNotingTokenStore final : public core::TokenStore {
 public:
  std::optional<std::string> read() override {
    std::lock_guard lock(mutex_);
    readers_.push_back(std::this_thread::get_id());
    return "t0k";
  }
  Result<void, core::TokenStoreError> write(std::string_view) override { return {}; }
  Result<void, core::TokenStoreError> delete_() override { return {}; }
  std::vector<std::thread::id> readers() {
    std::lock_guard lock(mutex_);
    return readers_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread::id> readers_;
};

TEST_F(CloudProviderTest, TheTokenIsReadOnTheBlockingPool) {
  server.answer(kWordPath, ScriptedAnswer::events({tools::cloud_delta("x"), tools::cloud_done()}));
  RuntimeOptions options;
  options.worker_threads = 1;
  Runtime one_worker(options);
  auto one_worker_client = std::make_shared<net::HttpClient>(one_worker);
  auto store = std::make_shared<ThreadNotingTokenStore>();
  CloudProvider cloud({server.base_url(), "windows/0.1.0", store, 5s}, one_worker_client);
  std::thread::id worker;
  Result<void, LookupError> result =
      quarn::testing::run_task(one_worker, [&]() -> Task<Result<void, LookupError>> {
        worker = std::this_thread::get_id();
        StreamSink sink = [](StreamEvent) {};
        ProviderOperation operation = cloud.lookup_word(word_request(), std::move(sink));
        co_return co_await std::move(operation);
      });
  ASSERT_TRUE(result) << result.error().debug_form();
  ASSERT_EQ(store->readers().size(), 1u);
  EXPECT_NE(store->readers()[0], worker);
}

TEST_F(CloudProviderTest, ATokenStoreThatDoesNotAnswerIsNoSignOut) {
  auto keyring = std::make_shared<core::testing::StalledTokenStore>("dev-token-1");
  CloudProvider cloud({server.base_url(), "windows/0.1.0", keyring, 5s, 200ms}, client);
  keyring->hold();
  testing::Outcome outcome = lookup(cloud);
  keyring->release();
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(),
            LookupError::not_configured("Couldn't read the sign-in: the keyring did not answer."));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(CloudProviderTest, RefusalsOverTheWire) {
  std::string long_body = R"({"error":"rate_limited","message":")" + std::string(5000, 'x') + "\"}";
  ScriptedAnswer cut_body = ScriptedAnswer::refusal(503, long_body);
  cut_body.chunks = {
      {long_body.substr(0, 3000)}, {long_body.substr(3000, 1500)}, {long_body.substr(4500)}};
  server.answer(kWordPath,
                ScriptedAnswer::refusal(
                    500, R"({"error":"quota_exceeded","message":"m","quota":)"
                         R"({"resetsAt":"2026-07-01T00:00:00Z"},"upgradeUrl":"https://u"})"));
  server.answer(kWordPath, cut_body);
  server.answer(kWordPath, ScriptedAnswer::events({tools::cloud_delta("x"), tools::cloud_done()}));
  ScriptedAnswer created = ScriptedAnswer::events({tools::cloud_delta("x"), tools::cloud_done()});
  created.status = 201;
  server.answer(kWordPath, created);

  CloudProvider cloud = provider();
  EXPECT_EQ(lookup(cloud).result.error(),
            LookupError::quota_exceeded("2026-07-01T00:00:00Z", "https://u"));
  // The body is cut after the chunk that crossed 4000 bytes, so the status decides.
  EXPECT_EQ(lookup(cloud).result.error(), LookupError::server_busy());
  ASSERT_TRUE(lookup(cloud).result);
  EXPECT_EQ(lookup(cloud).result.error(), LookupError::http(201, ""));
}

TEST_F(CloudProviderTest, AnEchoedTokenIsRemovedFromEveryErrorText) {
  // A gateway that repeats the Authorization header in what it sends back.
  const std::string echo = "bad bearer dev-token-1 (Bearer dev-token-1)";
  server.answer(kWordPath,
                ScriptedAnswer::refusal(
                    400, nlohmann::json({{"error", "invalid_request"}, {"message", echo}}).dump()));
  server.answer(kWordPath,
                ScriptedAnswer::refusal(404, nlohmann::json({{"message", echo}}).dump()));
  server.answer(kWordPath, ScriptedAnswer::refusal(
                               402, nlohmann::json({{"error", "quota_exceeded"},
                                                    {"quota", {{"resetsAt", "dev-token-1"}}},
                                                    {"upgradeUrl", "https://u/?t=dev-token-1"}})
                                        .dump()));
  server.answer(kWordPath,
                ScriptedAnswer::events({tools::cloud_delta("x"),
                                        {{"type", "error"}, {"code", "x"}, {"message", echo}}}));

  CloudProvider cloud = provider();
  EXPECT_EQ(lookup(cloud).result.error(), LookupError::http(400, "bad bearer  (Bearer )"));
  EXPECT_EQ(lookup(cloud).result.error(), LookupError::http(404, "bad bearer  (Bearer )"));
  EXPECT_EQ(lookup(cloud).result.error(), LookupError::quota_exceeded("", "https://u/?t="));
  EXPECT_EQ(lookup(cloud).result.error(), LookupError::http(502, "bad bearer  (Bearer )"));
}

TEST(CloudStatusError, MapsStatusAndBody) {
  struct Case {
    int status;
    std::string body;
    LookupError error;
  };
  const Case cases[] = {
      {401, "", LookupError::signed_out()},
      {402, "{}", LookupError::quota_exceeded(std::nullopt, std::nullopt)},
      {413, "too big", LookupError::too_long()},
      {429, "", LookupError::rate_limited()},
      {500, "<html>", LookupError::server_busy()},
      {599, "", LookupError::server_busy()},
      {404, "not json", LookupError::http(404, "")},
      {404, R"({"message":"gone"} tail)", LookupError::http(404, "")},
      {404, " {\"message\":\"gone\"}\r\n\t", LookupError::http(404, "gone")},
      {404, R"({"message":7})", LookupError::http(404, "")},
      {302, "", LookupError::http(302, "")},
      {400, R"({"error":"strange_code","message":""})", LookupError::http(502, "strange_code")},
      {400, R"({"error":"strange_code","message":"words"})", LookupError::http(502, "words")},
      {200, R"({"error":"unauthorized"})", LookupError::signed_out()},
      {401, R"({"error":"","message":"x"})", LookupError::signed_out()},
      {500, R"({"error":"invalid_request","message":"bad"})", LookupError::http(400, "bad")},
      {500, R"({"error":"forbidden_origin","message":"no"})", LookupError::http(403, "no")},
      {500, R"({"error":"payload_too_large"})", LookupError::too_long()},
      {500, R"({"error":"upstream_error"})", LookupError::server_busy()},
      {429, R"({"error":"quota_exceeded","quota":"soon","upgradeUrl":5})",
       LookupError::quota_exceeded(std::nullopt, std::nullopt)},
      {429, R"({"error":"quota_exceeded","quota":{"resetsAt":1}})",
       LookupError::quota_exceeded(std::nullopt, std::nullopt)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_status_error(c.status, c.body), c.error) << c.status << " " << c.body;
  }
}

TEST(CloudTransportError, BuildFailureIsNotConfiguredOtherwiseTheChain) {
  EXPECT_EQ(map_transport_error(net::HttpError::build("the address has no host")),
            LookupError::not_configured("This build's service address is not valid."));
  EXPECT_EQ(map_transport_error(net::HttpError::transport("Couldn't connect to server",
                                                          {"Failed to connect", "refused"})),
            LookupError::network("Couldn't connect to server: Failed to connect: refused"));
}

TEST_F(CloudProviderTest, EventStreams) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<StreamEvent> events;
    std::optional<LookupError> error;
  };
  const Case cases[] = {
      {"only meta and done",
       sse_event({{"type", "meta"}}) + sse_event(tools::cloud_done("c1")),
       {conversation("c1")},
       LookupError::empty_response()},
      {"empty and non-text deltas give nothing",
       sse_event(tools::cloud_delta("")) + sse_event({{"type", "delta"}, {"t", 5}}),
       {},
       LookupError::empty_response()},
      {"error event without members",
       sse_event({{"type", "delta"}, {"t", "a"}}) + sse_event({{"type", "error"}}) +
           sse_event(tools::cloud_delta("never")),
       {delta("a")},
       LookupError::server_busy()},
      {"rate limited after deltas",
       sse_event(tools::cloud_delta("a")) + sse_event(tools::cloud_delta("b")) +
           sse_event({{"type", "error"}, {"code", "rate_limited"}, {"message", "slow"}}),
       {delta("a"), delta("b")},
       LookupError::rate_limited()},
      {"quota error event has no details",
       sse_event({{"type", "error"}, {"code", "quota_exceeded"}, {"upgradeUrl", "https://u"}}),
       {},
       LookupError::quota_exceeded(std::nullopt, std::nullopt)},
      {"unknown code uses the default message",
       sse_event({{"type", "error"}, {"code", "odd"}}),
       {},
       LookupError::http(502, "The lookup failed")},
      {"events after done still count",
       sse_event(tools::cloud_done("c1")) + sse_event(tools::cloud_delta("late")) +
           sse_event(tools::cloud_done("c2")) + sse_event(tools::cloud_done("")),
       {conversation("c1"), delta("late"), conversation("c2")},
       std::nullopt},
      {"lines that are not events are skipped",
       "event: delta\nid: 3\n: ping\ndata: [DONE]\ndata: not json\ndata: [1]\n"
       "data: {\"t\":\"no type\"}\ndata: {\"type\":7,\"t\":\"x\"}\n\r\n"
       "data: {\"type\":\"delta\",\"t\":\"ok\"}\ndata: {\"type\":\"done\"}",
       {delta("ok")},
       std::nullopt},
      // A clean close in mid-answer leaves a cut text, which must never be
      // taken (and kept) as the whole answer.
      {"an answer cut before done is no answer",
       sse_event(tools::cloud_delta("half an")) + sse_event({{"type", "meta"}}),
       {delta("half an")},
       cut_answer()},
  };
  CloudProvider cloud = provider();
  for (const Case& c : cases) {
    server.answer(kWordPath,
                  ScriptedAnswer::stream(c.body, {c.body.size() / 3, c.body.size() / 2}));
    testing::Outcome outcome = lookup(cloud);
    EXPECT_EQ(outcome.events, c.events) << c.name;
    if (c.error) {
      ASSERT_FALSE(outcome.result) << c.name;
      EXPECT_EQ(outcome.result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(outcome.result) << c.name;
    }
  }
}

TEST_F(CloudProviderTest, ALineLongerThanTheLimitFailsTheRead) {
  // A peer that never ends its line must not grow the buffer without end.
  const std::string body =
      sse_event(tools::cloud_delta("a")) + "data: {\"t\":\"" + std::string(kMaxBodyLine + 16, 'x');
  server.answer(kWordPath, ScriptedAnswer::stream(body, {body.size() / 4, body.size() / 2}));
  testing::Outcome outcome = lookup(provider());
  EXPECT_EQ(outcome.events, std::vector<StreamEvent>{delta("a")});
  ASSERT_FALSE(outcome.result);
  EXPECT_EQ(outcome.result.error(),
            LookupError::network("a line of the response is longer than 1 MiB"));
}

TEST_F(CloudProviderTest, SameEventsWhereverTheBodyIsCut) {
  const std::string body = sse_event(tools::cloud_delta("中文 text")) + "\r\n" +
                           sse_event(tools::cloud_delta("more")) +
                           sse_event(tools::cloud_done("conv"));
  CloudProvider cloud = provider();
  for (std::size_t cut = 1; cut < body.size(); cut += 3) {
    server.answer(kWordPath, ScriptedAnswer::stream(body, {cut}));
    testing::Outcome outcome = lookup(cloud);
    ASSERT_TRUE(outcome.result) << cut;
    EXPECT_EQ(outcome.events,
              (std::vector<StreamEvent>{delta("中文 text"), delta("more"), conversation("conv")}))
        << cut;
  }
}

TEST_F(CloudProviderTest, TimeOutAndRefusedConnectionAreNetworkFailures) {
  ScriptedAnswer stalled = ScriptedAnswer::events({tools::cloud_delta("partial")});
  stalled.stall_after_chunks = true;
  server.answer(kWordPath, stalled);
  testing::Outcome timed_out = lookup(provider(server.base_url(), 150ms));
  // The limit falls after the first event, unless a loaded machine delayed
  // the answer past it.
  const std::vector<StreamEvent> sent{delta("partial")};
  ASSERT_LE(timed_out.events.size(), sent.size());
  EXPECT_TRUE(std::equal(timed_out.events.begin(), timed_out.events.end(), sent.begin()));
  ASSERT_FALSE(timed_out.result);
  const auto* network = timed_out.result.error().get_if<LookupError::Network>();
  ASSERT_NE(network, nullptr);
  EXPECT_TRUE(network->detail.starts_with("Timeout was reached: ")) << network->detail;

  testing::Outcome refused = lookup(provider("http://127.0.0.1:1"));
  ASSERT_FALSE(refused.result);
  EXPECT_TRUE(refused.result.error().is<LookupError::Network>());
}

// A service that closes the connection inside the response head gave no
// answer: the user reads that Quarn could not be reached, not that it
// answered with an error.
TEST_F(CloudProviderTest, AHeadCutShortIsANetworkFailure) {
  server.answer(kWordPath, ScriptedAnswer::raw_bytes("HTTP/1.1 200 OK\r\nContent-Ty"));
  testing::Outcome outcome = lookup(provider());
  ASSERT_FALSE(outcome.result);
  EXPECT_TRUE(outcome.result.error().is<LookupError::Network>())
      << core::lookup_error_message(outcome.result.error());
  EXPECT_EQ(core::lookup_error_message(outcome.result.error()), "Couldn't reach Quarn.");
  EXPECT_TRUE(outcome.events.empty());
}

TEST_F(CloudProviderTest, DroppingTheOperationAbandonsTheRequest) {
  ScriptedAnswer stalled = ScriptedAnswer::events({tools::cloud_delta("partial")});
  stalled.stall_after_chunks = true;
  server.answer(kWordPath, stalled);
  CloudProvider cloud = provider();
  auto events = std::make_shared<std::vector<StreamEvent>>();
  std::atomic<bool> completed = false;
  TaskHandle handle = runtime.spawn([&]() -> Task<void> {
    StreamSink sink = [events](StreamEvent event) { events->push_back(event); };
    ProviderOperation operation = cloud.lookup_word(word_request(), std::move(sink));
    co_await std::move(operation);
    completed = true;
  });
  ASSERT_TRUE(server.wait_for_requests(1, 5s));
  handle.abort();
  EXPECT_TRUE(server.wait_for_client_disconnects(1, 3s));
  EXPECT_FALSE(completed);
}

}  // namespace
}  // namespace quarn::lookup
