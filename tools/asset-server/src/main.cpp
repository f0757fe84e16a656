// asset-server: serves the program's compiled asset table on 127.0.0.1.
//
//   asset-server [--port N]
//
// Prints "http://127.0.0.1:<port>/" on its first line once it listens (port
// 0, the default, picks a free one), then answers every GET exactly as the
// shell's page scheme does: the same bytes, content types, security policy
// and CORS header, and the same 404 for unknown paths. It stops on SIGINT or
// SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <httplib.h>

#include "quarn/shell/embedded_ui.hpp"

namespace {

httplib::Server* running_server = nullptr;

void stop_on_signal(int) {
  if (running_server) running_server->stop();
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: asset-server [--port N]\n");
      return 2;
    }
  }
  const quarn::shell::AppContext context = quarn::shell::build_app_context();
  httplib::Server server;
  // One request a connection: a kept-alive connection that the server
  // closes after its idle time (or its count) can be picked for the next
  // request at that moment, which a loaded machine makes likely, and the
  // browser then fails the load. Connecting again costs nothing on loopback.
  server.set_keep_alive_max_count(1);
  std::string origin;
  server.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    auto served =
        quarn::shell::serve_asset(context.assets, request.path, origin, context.page_policy);
    response.status = served.status;
    for (const auto& [name, value] : served.headers) response.set_header(name, value);
    response.set_content(std::move(served.body), served.content_type);
  });
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    std::fprintf(stderr, "asset-server: cannot listen on 127.0.0.1\n");
    return 1;
  }
  origin = "http://127.0.0.1:" + std::to_string(port);
  running_server = &server;
  std::signal(SIGINT, stop_on_signal);
  std::signal(SIGTERM, stop_on_signal);
  std::printf("%s/\n", origin.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
