#pragma once
// A scriptable HTTP/1.1 server on a loopback address that stands in for the lookup
// service and for Dify in tests. It records every request exactly as it
// arrived (method, path, headers in order, raw body) and plays scripted
// answers: a status, a body cut into chosen chunks with chosen delays, and a
// stall that keeps the connection open without sending anything more.
// Handlers can answer whole areas of paths (the account and sync API of
// account_service.hpp is one); scripted answers come before them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quarn::tools {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;    // the request target: the path and, when sent, "?" and the query
  HeaderList headers;  // in the order they arrived, names as sent
  std::string body;

  // The first header of that name (ASCII case ignored), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The header names in arrival order.
  std::vector<std::string> header_names() const;
  // The target without "?" and the query.
  std::string path_only() const;
  // The query pairs of the target, percent escapes and "+" decoded, in order.
  std::vector<std::pair<std::string, std::string>> query() const;
};

struct BodyChunk {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // waited before the chunk is sent
  std::size_t repeat = 1;              // the bytes sent this many times, without delay between
};

struct ScriptedAnswer {
  int status = 200;
  HeaderList headers = {{"Content-Type", "text/event-stream"}};
  std::vector<BodyChunk> chunks;
  bool stall_before_head = false;   // send nothing at all
  bool stall_after_chunks = false;  // send the chunks, then nothing more
  // Sent as the whole answer, head and all, before the connection is closed:
  // for answers no well-behaved server gives (a head cut short).
  std::optional<std::string> raw;

  // A 200 event stream of these "data:" objects, one chunk per event.
  static ScriptedAnswer events(const std::vector<nlohmann::json>& objects);
  // A 200 event stream of this raw body cut at the given byte positions.
  static ScriptedAnswer stream(std::string_view body, const std::vector<std::size_t>& cuts = {});
  // A refusal: the status with a JSON (or any other) body in one chunk.
  static ScriptedAnswer refusal(int status, std::string body);
  // A JSON answer ("Content-Type: application/json") with this body in one chunk.
  static ScriptedAnswer json(std::string body, int status = 200);
  // A redirect to `location` with an empty body.
  static ScriptedAnswer redirect(int status, std::string location);
  // A body of `size` bytes (the start of a JSON text, then blanks) sent in
  // 64 KiB chunks, to test how much of an answer a client reads.
  static ScriptedAnswer oversized(std::size_t size, int status = 200);
  static ScriptedAnswer stall();
  // These bytes as they are, then the connection closes.
  static ScriptedAnswer raw_bytes(std::string bytes);
};

// "data: " + compact JSON + a blank line, as the services write events.
std::string sse_event(const nlohmann::json& object);

// Event objects of the service's lookup API and of Dify.
nlohmann::json cloud_delta(std::string_view text);
nlohmann::json cloud_done(std::string_view conversation_id = {});
nlohmann::json dify_message(std::string_view answer, std::string_view conversation_id = {});
nlohmann::json dify_end();

class ServiceDouble {
 public:
  // Binds `host` (an IPv4 address of this machine; any of 127.0.0.0/8 on
  // Linux) on a port the system chooses, so parallel tests never collide, and
  // starts serving at once.
  explicit ServiceDouble(std::string host = "127.0.0.1");
  ~ServiceDouble();
  ServiceDouble(const ServiceDouble&) = delete;
  ServiceDouble& operator=(const ServiceDouble&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://<host>:<port>"
  std::string base_url() const;

  // Queues an answer for requests to this path; queued answers are played in
  // order, and the last one played is repeated once the queue is empty. A
  // path without an answer gets 404 with an empty JSON object. A path without
  // a query also answers requests with a query when no answer names the
  // whole target.
  void answer(const std::string& path, ScriptedAnswer answer);
  // Queues an answer that is played once, before any other answer or handler
  // of the path (matched like `answer`), and never repeated.
  void answer_once(const std::string& path, ScriptedAnswer answer);

  // Answers the requests whose path (without the query) starts with `prefix`
  // and that no scripted answer takes; the handler runs on the connection's
  // thread and gives none to fall through (404). The longest prefix wins.
  using Handler = std::function<std::optional<ScriptedAnswer>(const RecordedRequest&)>;
  void handle(std::string prefix, Handler handler);

  std::vector<RecordedRequest> requests() const;
  std::size_t request_count() const;
  // Waits until at least `count` requests have arrived.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;
  // Waits until the client has closed `count` connections while the double
  // was still answering them (a stall or a pending delay).
  bool wait_for_client_disconnects(std::size_t count, std::chrono::milliseconds timeout) const;
  // When each body chunk was handed to the socket, in sending order.
  std::vector<std::chrono::steady_clock::time_point> chunk_send_times() const;
  // Lets every stalled answer end its body.
  void release_stalls();

 private:
  void accept_loop();
  void serve(int socket);
  ScriptedAnswer take_answer(const RecordedRequest& request);
  std::optional<ScriptedAnswer> take_scripted(const std::string& key);
  // Waits up to `duration`; false when the client closed the connection or
  // the double is stopping. Without a duration it waits until released.
  bool wait_on_connection(int socket, std::optional<std::chrono::milliseconds> duration);
  void note_client_disconnect();

  std::string host_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::uint64_t release_generation_ = 0;
  std::vector<RecordedRequest> requests_;
  std::size_t client_disconnects_ = 0;
  std::vector<std::chrono::steady_clock::time_point> chunk_send_times_;
  std::map<std::string, std::deque<ScriptedAnswer>> answers_;
  std::map<std::string, std::deque<ScriptedAnswer>> once_answers_;
  std::map<std::string, ScriptedAnswer> last_played_;
  std::map<std::string, Handler> handlers_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace quarn::tools
