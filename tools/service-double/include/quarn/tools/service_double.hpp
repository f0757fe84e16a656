#pragma once
// A scriptable HTTP/1.1 server on a loopback address that stands in for the lookup
// service and for Dify in tests. It records every request exactly as it
// arrived (method, path, headers in order, raw body) and plays scripted
// answers: a status, a body cut into chosen chunks with chosen delays, and a
// stall that keeps the connection open without sending anything more.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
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
  std::string path;
  HeaderList headers;  // in the order they arrived, names as sent
  std::string body;

  // The first header of that name (ASCII case ignored), or none.
  std::optional<std::string> header(std::string_view name) const;
  // The header names in arrival order.
  std::vector<std::string> header_names() const;
};

struct BodyChunk {
  std::string bytes;
  std::chrono::milliseconds delay{0};  // waited before the chunk is sent
};

struct ScriptedAnswer {
  int status = 200;
  HeaderList headers = {{"Content-Type", "text/event-stream"}};
  std::vector<BodyChunk> chunks;
  bool stall_before_head = false;   // send nothing at all
  bool stall_after_chunks = false;  // send the chunks, then nothing more

  // A 200 event stream of these "data:" objects, one chunk per event.
  static ScriptedAnswer events(const std::vector<nlohmann::json>& objects);
  // A 200 event stream of this raw body cut at the given byte positions.
  static ScriptedAnswer stream(std::string_view body, const std::vector<std::size_t>& cuts = {});
  // A refusal: the status with a JSON (or any other) body in one chunk.
  static ScriptedAnswer refusal(int status, std::string body);
  static ScriptedAnswer stall();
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
  // path without an answer gets 404 with an empty JSON object.
  void answer(const std::string& path, ScriptedAnswer answer);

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
  ScriptedAnswer take_answer(const std::string& path);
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
  std::map<std::string, ScriptedAnswer> last_played_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace quarn::tools
