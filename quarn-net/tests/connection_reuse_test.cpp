#include <httplib.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/testing/run_task.hpp"
#include "quarn/net/http.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::net {
namespace {

using namespace std::chrono_literals;

// A loopback server that keeps connections open between requests (unlike the
// service double), noting the client port each request came from: one port
// is one connection. It closes a connection left idle for `idle_seconds`.
class KeepAliveServer {
 public:
  explicit KeepAliveServer(int port = 0, time_t idle_seconds = 5) {
    server_.set_keep_alive_timeout(idle_seconds);
    server_.Post("/word", [this](const httplib::Request& request, httplib::Response& response) {
      note(request.remote_port);
      response.set_content("data: Haus\n\n", "text/event-stream");
    });
    // Streams until the client goes away.
    server_.Post("/endless", [this](const httplib::Request& request, httplib::Response& response) {
      note(request.remote_port);
      response.set_chunked_content_provider("text/event-stream",
                                            [](std::size_t, httplib::DataSink& sink) {
                                              std::this_thread::sleep_for(5ms);
                                              return sink.write("data: .\n\n", 9);
                                            });
    });
    if (port == 0) {
      port_ = server_.bind_to_any_port("127.0.0.1");
    } else if (server_.bind_to_port("127.0.0.1", port)) {
      port_ = port;
    }
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // The socket listens from the bind on; connections wait for the accept loop.
  }
  // Returns once every connection has ended: closed by the client, or by the
  // server when left idle.
  ~KeepAliveServer() {
    server_.stop();
    thread_.join();
  }

  int port() const { return port_; }
  std::vector<int> client_ports() {
    std::lock_guard lock(mutex_);
    return client_ports_;
  }

 private:
  void note(int client_port) {
    std::lock_guard lock(mutex_);
    client_ports_.push_back(client_port);
  }

  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<int> client_ports_;
};

struct Collector : TransferObserver {
  std::string body;
  TransferControl* abort_on_data = nullptr;
  void on_head(int) override {}
  void on_data(std::string_view chunk) override {
    body.append(chunk);
    if (abort_on_data) abort_on_data->abort();
  }
};

HttpRequest post(int port, const std::string& path) {
  auto address = url::HttpUrl::parse("http://127.0.0.1:" + std::to_string(port) + path);
  EXPECT_TRUE(address.has_value());
  return {address.value(), {{"Content-Type", "application/json"}}, "{}", 5s};
}

class ConnectionReuseTest : public ::testing::Test {
 protected:
  Result<std::string, HttpError> fetch(const HttpClient& from, int port,
                                       const std::string& path = "/word") {
    Collector collector;
    TransferControl control;
    Result<void, HttpError> outcome = from.perform(post(port, path), collector, control);
    if (!outcome) return fail(outcome.error());
    return collector.body;
  }

  KeepAliveServer server;
  Runtime runtime{quarn::testing::test_runtime_options()};
  HttpClient client{runtime};  // gone first, closing its connections to the server
};

TEST_F(ConnectionReuseTest, RequestsOfAClientAndItsCopiesShareOneConnection) {
  HttpClient copy = client;
  EXPECT_EQ(fetch(client, server.port()).value_or(""), "data: Haus\n\n");
  EXPECT_EQ(fetch(client, server.port()).value_or(""), "data: Haus\n\n");
  EXPECT_EQ(fetch(copy, server.port()).value_or(""), "data: Haus\n\n");
  std::vector<int> ports = server.client_ports();
  ASSERT_EQ(ports.size(), 3u);
  EXPECT_EQ(ports[1], ports[0]);
  EXPECT_EQ(ports[2], ports[0]);

  HttpClient other(runtime);
  EXPECT_TRUE(fetch(other, server.port()));
  EXPECT_NE(server.client_ports().back(), ports[0]) << "clients do not share connections";
}

TEST_F(ConnectionReuseTest, AConnectionTheServerClosedIsReplacedNotReported) {
  std::optional<KeepAliveServer> again;
  HttpClient local(runtime);  // gone before `again`, closing its connection
  int port = 0;
  {
    KeepAliveServer first(0, 1);
    port = first.port();
    ASSERT_TRUE(fetch(local, port));
  }  // the server has closed the idle connection and gone
  again.emplace(port);
  ASSERT_EQ(again->port(), port);
  Result<std::string, HttpError> answer = fetch(local, port);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(*answer, "data: Haus\n\n");
}

TEST_F(ConnectionReuseTest, AnAbortedStreamsConnectionIsNotReused) {
  Collector collector;
  TransferControl control;
  collector.abort_on_data = &control;
  EXPECT_FALSE(client.perform(post(server.port(), "/endless"), collector, control));

  Result<std::string, HttpError> answer = fetch(client, server.port());
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(*answer, "data: Haus\n\n");
  std::vector<int> ports = server.client_ports();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_NE(ports[1], ports[0]);
}

}  // namespace
}  // namespace quarn::net
