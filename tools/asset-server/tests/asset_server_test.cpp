#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

}  // namespace
