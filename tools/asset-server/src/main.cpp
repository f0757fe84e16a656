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

#include <unistd.h>

#include <httplib.h>

#include "quarn/shell/embedded_ui.hpp"

namespace {

// Six connections a page in each of a few browser contexts open at once, and
// their backup connections, with room to spare.
constexpr std::size_t kConnectionThreads = 64;
constexpr time_t kFirstRequestWaitSeconds = 60;

// Nothing is kept but the table in memory, so a signal ends the process at
// once: stopping the server would first wait for every thread still waiting
// on a connection's first request.
void stop_on_signal(int) {
  ::_exit(0);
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
  // A browser opens connections ahead of its requests (a backup connection
  // when a connect seems slow, one more than it ends up using), and each
  // holds one of the server's threads while it waits for a first request.
  // The library's default pool of 8 threads is then all taken by such
  // connections on a loaded machine: the page's real requests wait until the
  // server gives up on the idle ones (the keep-alive time, 5 s), and the
  // browser may pick an idle one just as the server closes it, failing that
  // load. So there are threads for every connection a browser holds open,
  // and the server waits longer for a first request than a browser keeps an
  // unused connection (10 s): it is always the browser that closes it.
  server.new_task_queue = [] { return new httplib::ThreadPool(kConnectionThreads); };
  server.set_keep_alive_timeout(kFirstRequestWaitSeconds);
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
  std::signal(SIGINT, stop_on_signal);
  std::signal(SIGTERM, stop_on_signal);
  std::printf("%s/\n", origin.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
