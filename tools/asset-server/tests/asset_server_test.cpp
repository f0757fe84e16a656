#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "quarn/shell/embedded_ui.hpp"

namespace {

// The server as the page tests start it: a child process that prints its address.
class AssetServer {
 public:
  AssetServer() {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::execl(QUARN_ASSET_SERVER, QUARN_ASSET_SERVER, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    ::close(out[0]);
  }
  ~AssetServer() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

TEST(AssetServer, ServesTheCompiledTableWithTheShellsHeaders) {
  AssetServer server;
  ASSERT_TRUE(server.address().starts_with("http://127.0.0.1:")) << server.address();
  std::string origin = server.address().substr(0, server.address().size() - 1);
  httplib::Client client(origin);

  auto root = client.Get("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->status, 404);
  EXPECT_EQ(root->body, "Not found");
  EXPECT_EQ(root->get_header_value("Access-Control-Allow-Origin"), origin);

  auto context = quarn::shell::build_app_context();
  for (const auto& entry : context.assets.entries()) {
    std::string path(entry.path);
    auto response = client.Get(path);
    ASSERT_TRUE(response) << path;
    EXPECT_EQ(response->status, 200) << path;
    EXPECT_EQ(response->body, context.assets.get(path)) << path;
    EXPECT_EQ(response->get_header_value("Content-Type"), entry.content_type) << path;
    EXPECT_EQ(response->get_header_value("Content-Security-Policy"),
              path.ends_with(".html") ? context.page_policy : "")
        << path;
  }
}

// A loopback connection that sends nothing, as a browser's spare connection.
class IdleConnection {
 public:
  explicit IdleConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~IdleConnection() { ::close(fd_); }
  IdleConnection(const IdleConnection&) = delete;
  IdleConnection& operator=(const IdleConnection&) = delete;

  // Connected, and not closed by the server (nothing to read yet).
  bool open() const {
    char byte;
    return connected_ && ::recv(fd_, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(AssetServer, AnswersAtOnceWhileABrowserHoldsConnectionsWithoutARequest) {
  // More spare connections than the HTTP library has threads by default: a
  // request waited behind them until the server closed them, and the browser
  // could pick one just as it was closed.
  AssetServer server;
  const std::string origin = server.address().substr(0, server.address().size() - 1);
  const int port = std::stoi(origin.substr(origin.rfind(':') + 1));
  std::vector<std::unique_ptr<IdleConnection>> spare;
  for (int i = 0; i < 16; ++i) spare.push_back(std::make_unique<IdleConnection>(port));

  httplib::Client client(origin);
  auto page = client.Get("/settings.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  for (const auto& connection : spare)
    EXPECT_TRUE(connection->open()) << "closed under the browser";
}

}  // namespace
