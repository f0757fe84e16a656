#include "quarn/net/http.hpp"

#include <functional>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/base/testing/run_task.hpp"
#include "quarn/tools/service_double.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::net {
namespace {

using namespace std::chrono_literals;
using tools::ScriptedAnswer;
using tools::ServiceDouble;

struct Recorder : TransferObserver {
  std::vector<int> heads;
  std::string body;
  std::function<void(Recorder&)> after_data;

  void on_head(int status) override { heads.push_back(status); }
  void on_data(std::string_view chunk) override {
    body.append(chunk);
    if (after_data) after_data(*this);
  }
};

url::HttpUrl address(const std::string& text) {
  auto parsed = url::HttpUrl::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value();
}

HttpRequest post_to(const ServiceDouble& server, std::string path, std::string body = "{}") {
  return {address(server.base_url() + path),
          {{"Authorization", "Bearer t0k"},
           {"Accept", "text/event-stream"},
           {"X-Quarn-Client", "windows/0.1.0"},
           {"Content-Type", "application/json"}},
          std::move(body),
          5s};
}

class HttpClientTest : public ::testing::Test {
 protected:
  Runtime runtime{quarn::testing::test_runtime_options()};
  HttpClient client{runtime};
};

TEST_F(HttpClientTest, PostsHeadersInOrderAndStreamsTheBody) {
  ServiceDouble server;
  server.answer("/api/lookup", ScriptedAnswer::stream("data: one\n\ndata: two\n\n", {3, 14}));
  Recorder recorder;
  TransferControl control;
  std::string body = R"({"text":"héllo","context":""})";
  ASSERT_TRUE(client.perform(post_to(server, "/api/lookup", body), recorder, control));
  EXPECT_EQ(recorder.heads, std::vector<int>{200});
  EXPECT_EQ(recorder.body, "data: one\n\ndata: two\n\n");

  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/api/lookup");
  EXPECT_EQ(requests[0].body, body);
  std::vector<std::string> ours;
  for (const std::string& name : requests[0].header_names()) {
    if (name == "Authorization" || name == "Accept" || name == "X-Quarn-Client" ||
        name == "Content-Type") {
      ours.push_back(name);
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Authorization", "Accept", "X-Quarn-Client",
                                            "Content-Type"}));
  EXPECT_EQ(requests[0].header("authorization"), "Bearer t0k");
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
}

TEST_F(HttpClientTest, GetSendsNoBody) {
  ServiceDouble server;
  server.answer("/api/me", ScriptedAnswer::stream(R"({"email":"a@b.c"})", {}));
  Recorder recorder;
  TransferControl control;
  HttpRequest request = post_to(server, "/api/me", "ignored");
  request.method = HttpMethod::Get;
  ASSERT_TRUE(client.perform(request, recorder, control));
  EXPECT_EQ(recorder.heads, std::vector<int>{200});
  EXPECT_EQ(recorder.body, R"({"email":"a@b.c"})");
  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].body, "");
}

TEST_F(HttpClientTest, ErrorStatusAndRedirectAreReportedNotFollowed) {
  ServiceDouble server;
  server.answer("/refused", ScriptedAnswer::refusal(429, R"({"error":"rate_limited"})"));
  ScriptedAnswer redirect = ScriptedAnswer::refusal(302, "");
  redirect.headers.push_back({"Location", server.base_url() + "/elsewhere"});
  server.answer("/moved", redirect);
  TransferControl control;

  Recorder refused;
  ASSERT_TRUE(client.perform(post_to(server, "/refused"), refused, control));
  EXPECT_EQ(refused.heads, std::vector<int>{429});
  EXPECT_EQ(refused.body, R"({"error":"rate_limited"})");

  Recorder moved;
  ASSERT_TRUE(client.perform(post_to(server, "/moved"), moved, control));
  EXPECT_EQ(moved.heads, std::vector<int>{302});
  EXPECT_EQ(server.request_count(), 2u);
}

TEST_F(HttpClientTest, ChunksArriveWhileTheBodyIsStillOpen) {
  ServiceDouble server;
  ScriptedAnswer answer = ScriptedAnswer::stream("first|second", {6});
  answer.stall_after_chunks = true;
  server.answer("/slow", answer);
  TransferControl control;
  Recorder recorder;
  // Both chunks reach the observer although the server has not ended the
  // body; the observer then stops the transfer itself.
  recorder.after_data = [&](Recorder& self) {
    if (self.body == "first|second") control.abort();
  };
  Result<void, HttpError> result = client.perform(post_to(server, "/slow"), recorder, control);
  ASSERT_FALSE(result);
  EXPECT_EQ(recorder.body, "first|second");
  EXPECT_TRUE(server.wait_for_client_disconnects(1, 5s));
}

TEST_F(HttpClientTest, TimeOutCoversTheStreamedBody) {
  ServiceDouble server;
  ScriptedAnswer before_head = ScriptedAnswer::stall();
  ScriptedAnswer mid_body = ScriptedAnswer::stream("data: partial\n");
  mid_body.stall_after_chunks = true;
  server.answer("/no-head", before_head);
  server.answer("/mid-body", mid_body);
  for (std::string path : {"/no-head", "/mid-body"}) {
    SCOPED_TRACE(path);
    HttpRequest request = post_to(server, path);
    request.timeout = 150ms;
    Recorder recorder;
    TransferControl control;
    Result<void, HttpError> result = client.perform(request, recorder, control);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), HttpError::Kind::Timeout);
    EXPECT_EQ(result.error().description(), "Timeout was reached");
    EXPECT_TRUE(result.error().display().starts_with("Timeout was reached: "))
        << result.error().display();
  }
}

// A connection that closes before the blank line that ends the head brings
// no answer, whatever status line came first; a head that ends with bare line
// feeds is still whole.
TEST_F(HttpClientTest, AHeadCutShortIsATransportFailure) {
  ServiceDouble server;
  const std::string cut[] = {
      "HTTP/1.1 200 OK\r\nContent-Ty",
      "HTTP/1.1 200 OK\r\n",
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\n",
      "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n",
      "HTTP/1.1 2",
  };
  for (const std::string& bytes : cut) {
    SCOPED_TRACE(bytes);
    server.answer("/cut", ScriptedAnswer::raw_bytes(bytes));
    Recorder recorder;
    TransferControl control;
    Result<void, HttpError> result = client.perform(post_to(server, "/cut"), recorder, control);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), HttpError::Kind::Transport) << result.error().display();
    EXPECT_TRUE(recorder.heads.empty());
  }

  const std::pair<std::string, std::string> whole[] = {
      {"HTTP/1.1 204 No Content\n\n", ""},
      {"HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "ok"},
      {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", "until the end"},
  };
  for (const auto& [bytes, body] : whole) {
    SCOPED_TRACE(bytes);
    server.answer("/whole", ScriptedAnswer::raw_bytes(bytes));
    Recorder recorder;
    TransferControl control;
    Result<void, HttpError> result = client.perform(post_to(server, "/whole"), recorder, control);
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(recorder.body, body);
    EXPECT_EQ(recorder.heads.size(), 1u);
  }
}

TEST_F(HttpClientTest, AbortStopsAStalledTransferPromptly) {
  ServiceDouble server;
  server.answer("/stall", ScriptedAnswer::stall());
  TransferControl control;
  Recorder recorder;
  std::thread aborter([&] {
    server.wait_for_requests(1, 5s);
    control.abort();
  });
  auto started = std::chrono::steady_clock::now();
  Result<void, HttpError> result = client.perform(post_to(server, "/stall"), recorder, control);
  aborter.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "the transfer was aborted");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);  // far below the 5 s time-out
  EXPECT_TRUE(server.wait_for_client_disconnects(1, 5s));
  EXPECT_TRUE(recorder.heads.empty());
}

TEST_F(HttpClientTest, RefusedConnectionDescribesItsCause) {
  std::string closed_address;
  {
    ServiceDouble server;  // a port that was just free and is closed again
    closed_address = server.base_url();
  }
  TransferControl control;
  Recorder recorder;
  Result<void, HttpError> result =
      client.perform({address(closed_address + "/x"), {}, "{}", 5s}, recorder, control);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), HttpError::Kind::Transport);
  EXPECT_EQ(result.error().description(), "Couldn't connect to server");
  const auto* transport = result.error().get_if<HttpError::Transport>();
  ASSERT_NE(transport, nullptr);
  ASSERT_EQ(transport->causes.size(), 1u);
  EXPECT_NE(transport->causes[0].find("127.0.0.1"), std::string::npos);
}

TEST_F(HttpClientTest, TheRequestGoesWhereItsParsedAddressSays) {
  // A backslash is a slash in http, so the host of each address is the
  // service's; a reader that took the backslash for an ordinary character
  // would see a user name and send the request to the other listener instead.
  ServiceDouble service;
  ServiceDouble elsewhere("127.0.0.2");
  const std::string port = std::to_string(service.port());
  const std::string other = "127.0.0.2:" + std::to_string(elsewhere.port());
  const std::string sent[] = {
      "http://127.0.0.1:" + port + "\\@" + other + "/x",
      "http://localhost:" + port + "\\@" + other + "/x",
      "http://LocalHost:" + port + "/y",
  };
  for (const std::string& text : sent) {
    TransferControl control;
    Recorder recorder;
    ASSERT_TRUE(client.perform({address(text), {}, "{}", 5s}, recorder, control)) << text;
  }
  std::vector<tools::RecordedRequest> requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].path, "/@" + other + "/x");
  EXPECT_EQ(requests[1].path, "/@" + other + "/x");
  EXPECT_EQ(requests[2].path, "/y");
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

// Reads a response to its end as a task does: the status, then every chunk.
struct Streamed {
  int status = 0;
  std::vector<std::string> chunks;
  std::optional<HttpError> error;
};

Task<Streamed> stream_all(const HttpClient& client, HttpRequest request) {
  Streamed out;
  Result<HttpResponse, HttpError> response = co_await client.send(std::move(request));
  if (!response) {
    out.error = response.error();
    co_return out;
  }
  out.status = response->status();
  while (true) {
    Result<std::optional<std::string>, HttpError> chunk = co_await response->next_chunk();
    if (!chunk) {
      out.error = chunk.error();
      break;
    }
    if (!*chunk) break;
    out.chunks.push_back(std::move(**chunk));
  }
  co_return out;
}

TEST_F(HttpClientTest, TaskReadsTheHeadThenTheChunks) {
  ServiceDouble server;
  server.answer("/ok", ScriptedAnswer::stream("abcdef", {2, 4}));
  server.answer("/refused", ScriptedAnswer::refusal(500, "oops"));
  Streamed ok =
      quarn::testing::run_task(runtime, [&] { return stream_all(client, post_to(server, "/ok")); });
  EXPECT_EQ(ok.status, 200);
  std::string joined;
  for (const std::string& chunk : ok.chunks) joined += chunk;
  EXPECT_EQ(joined, "abcdef");
  EXPECT_FALSE(ok.error);

  Streamed refused = quarn::testing::run_task(
      runtime, [&] { return stream_all(client, post_to(server, "/refused")); });
  EXPECT_EQ(refused.status, 500);
  EXPECT_FALSE(refused.error);
}

TEST_F(HttpClientTest, BodyTimeOutReachesTheTask) {
  ServiceDouble server;
  ScriptedAnswer answer = ScriptedAnswer::stream("data: x\n");
  answer.stall_after_chunks = true;
  server.answer("/stall", answer);
  HttpRequest request = post_to(server, "/stall");
  request.timeout = 150ms;
  Streamed streamed =
      quarn::testing::run_task(runtime, [&] { return stream_all(client, request); });
  // The limit falls in the stalled body, unless a loaded machine delayed the
  // head past it: either way the task sees the time-out, after what came.
  ASSERT_TRUE(streamed.error);
  EXPECT_EQ(streamed.error->kind(), HttpError::Kind::Timeout);
  EXPECT_EQ(streamed.error->description(), "Timeout was reached");
  std::string joined;
  for (const std::string& chunk : streamed.chunks) joined += chunk;
  EXPECT_TRUE(std::string_view("data: x\n").starts_with(joined)) << joined;
  EXPECT_TRUE(streamed.status == 200 || (streamed.status == 0 && joined.empty()))
      << streamed.status;
}

TEST_F(HttpClientTest, AbortingTheTaskClosesTheConnection) {
  ServiceDouble server;
  ScriptedAnswer mid_body = ScriptedAnswer::stream("data: x\n");
  mid_body.stall_after_chunks = true;
  server.answer("/before-head", ScriptedAnswer::stall());
  server.answer("/mid-body", mid_body);
  std::size_t disconnects = 0;
  for (std::string path : {"/before-head", "/mid-body"}) {
    SCOPED_TRACE(path);
    std::atomic<bool> finished_normally = false;
    TaskHandle handle = runtime.spawn([&, path]() -> Task<void> {
      co_await stream_all(client, post_to(server, path));
      finished_normally = true;
    });
    ASSERT_TRUE(server.wait_for_requests(disconnects + 1, 5s));
    handle.abort();
    EXPECT_TRUE(server.wait_for_client_disconnects(++disconnects, 3s));
    EXPECT_FALSE(finished_normally);
  }
}

}  // namespace
}  // namespace quarn::net
