#include "quarn/tools/service_double.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace quarn::tools {
namespace {

constexpr auto kPollSlice = std::chrono::milliseconds(5);

bool equal_ignore_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

const char* reason_of(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

std::string chunk_frame(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return std::string(size).append(bytes).append("\r\n");
}

// Parses the request line and the headers of a request head (without the
// blank line). False when the head is malformed.
bool parse_head(std::string_view head, RecordedRequest& request) {
  std::size_t line_end = head.find("\r\n");
  std::string_view request_line = head.substr(0, line_end);
  std::size_t first_space = request_line.find(' ');
  std::size_t second_space = request_line.find(' ', first_space + 1);
  if (first_space == std::string_view::npos || second_space == std::string_view::npos) {
    return false;
  }
  request.method = std::string(request_line.substr(0, first_space));
  request.path = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    std::string_view line = head.substr(start, line_end - start);
    if (line.empty()) continue;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    request.headers.emplace_back(std::string(line.substr(0, colon)),
                                 trimmed(line.substr(colon + 1)));
  }
  return true;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equal_ignore_case(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_names() const {
  std::vector<std::string> names;
  for (const auto& header : headers) names.push_back(header.first);
  return names;
}

std::string RecordedRequest::path_only() const {
  return path.substr(0, path.find('?'));
}

namespace {

std::string form_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() &&
               std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> RecordedRequest::query() const {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t mark = path.find('?');
  if (mark == std::string::npos) return pairs;
  std::string_view rest = std::string_view(path).substr(mark + 1);
  while (!rest.empty()) {
    std::string_view pair = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    if (pair.empty()) continue;
    std::size_t equals = pair.find('=');
    pairs.emplace_back(
        form_decoded(pair.substr(0, equals)),
        equals == std::string_view::npos ? "" : form_decoded(pair.substr(equals + 1)));
  }
  return pairs;
}

std::string sse_event(const nlohmann::json& object) {
  return "data: " + object.dump() + "\n\n";
}

nlohmann::json cloud_delta(std::string_view text) {
  return {{"type", "delta"}, {"t", text}};
}

nlohmann::json cloud_done(std::string_view conversation_id) {
  nlohmann::json done = {{"type", "done"},
                         {"usage", {{"promptTokens", 10}, {"completionTokens", 20}}}};
  if (!conversation_id.empty()) done["conversationId"] = conversation_id;
  return done;
}

nlohmann::json dify_message(std::string_view answer, std::string_view conversation_id) {
  nlohmann::json message = {{"event", "message"}, {"answer", answer}};
  if (!conversation_id.empty()) message["conversation_id"] = conversation_id;
  return message;
}

nlohmann::json dify_end() {
  return {{"event", "message_end"}};
}

ScriptedAnswer ScriptedAnswer::events(const std::vector<nlohmann::json>& objects) {
  ScriptedAnswer answer;
  for (const nlohmann::json& object : objects) answer.chunks.push_back({sse_event(object)});
  return answer;
}

ScriptedAnswer ScriptedAnswer::stream(std::string_view body, const std::vector<std::size_t>& cuts) {
  ScriptedAnswer answer;
  std::size_t start = 0;
  for (std::size_t cut : cuts) {
    cut = std::clamp(cut, start, body.size());
    answer.chunks.push_back({std::string(body.substr(start, cut - start))});
    start = cut;
  }
  answer.chunks.push_back({std::string(body.substr(start))});
  return answer;
}

ScriptedAnswer ScriptedAnswer::refusal(int status, std::string body) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "application/json"}};
  answer.chunks.push_back({std::move(body)});
  return answer;
}

ScriptedAnswer ScriptedAnswer::json(std::string body, int status) {
  return refusal(status, std::move(body));
}

ScriptedAnswer ScriptedAnswer::redirect(int status, std::string location) {
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Location", std::move(location)}};
  return answer;
}

ScriptedAnswer ScriptedAnswer::oversized(std::size_t size, int status) {
  constexpr std::size_t kChunk = 64 * 1024;
  ScriptedAnswer answer;
  answer.status = status;
  answer.headers = {{"Content-Type", "application/json"}};
  std::string start = "{\"items\":[";
  answer.chunks.push_back({start});
  std::size_t left = size > start.size() ? size - start.size() : 0;
  if (left >= kChunk) answer.chunks.push_back({std::string(kChunk, ' '), {}, left / kChunk});
  if (left % kChunk > 0) answer.chunks.push_back({std::string(left % kChunk, ' ')});
  return answer;
}

ScriptedAnswer ScriptedAnswer::raw_bytes(std::string bytes) {
  ScriptedAnswer answer;
  answer.raw = std::move(bytes);
  return answer;
}

ScriptedAnswer ScriptedAnswer::stall() {
  ScriptedAnswer answer;
  answer.stall_before_head = true;
  return answer;
}

ServiceDouble::ServiceDouble(std::string host) : host_(std::move(host)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  if (::inet_pton(AF_INET, host_.c_str(), &address.sin_addr) != 1) {
    throw std::runtime_error("service double: not an IPv4 address: " + host_);
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw std::runtime_error("service double: no socket");
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener_);
    throw std::runtime_error("service double: cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

ServiceDouble::~ServiceDouble() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  ::close(listener_);
}

std::string ServiceDouble::base_url() const {
  return "http://" + host_ + ":" + std::to_string(port_);
}

void ServiceDouble::answer(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path].push_back(std::move(answer));
}

void ServiceDouble::answer_once(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  once_answers_[path].push_back(std::move(answer));
}

void ServiceDouble::handle(std::string prefix, Handler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(prefix)] = std::move(handler);
}

std::vector<RecordedRequest> ServiceDouble::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t ServiceDouble::request_count() const {
  std::lock_guard lock(mutex_);
  return requests_.size();
}

bool ServiceDouble::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

bool ServiceDouble::wait_for_client_disconnects(std::size_t count,
                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return client_disconnects_ >= count; });
}

std::vector<std::chrono::steady_clock::time_point> ServiceDouble::chunk_send_times() const {
  std::lock_guard lock(mutex_);
  return chunk_send_times_;
}

void ServiceDouble::note_client_disconnect() {
  {
    std::lock_guard lock(mutex_);
    ++client_disconnects_;
  }
  changed_.notify_all();
}

void ServiceDouble::release_stalls() {
  {
    std::lock_guard lock(mutex_);
    ++release_generation_;
  }
  changed_.notify_all();
}

void ServiceDouble::accept_loop() {
  while (true) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd listening{listener_, POLLIN, 0};
    if (::poll(&listening, 1, static_cast<int>(kPollSlice.count())) <= 0) continue;
    int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, socket] {
      serve(socket);
      ::close(socket);
    });
  }
}

std::optional<ScriptedAnswer> ServiceDouble::take_scripted(const std::string& key) {
  if (auto once = once_answers_.find(key); once != once_answers_.end() && !once->second.empty()) {
    ScriptedAnswer answer = std::move(once->second.front());
    once->second.pop_front();
    return answer;
  }
  auto found = answers_.find(key);
  if (found != answers_.end() && !found->second.empty()) {
    last_played_[key] = std::move(found->second.front());
    found->second.pop_front();
  }
  auto last = last_played_.find(key);
  if (last == last_played_.end()) return std::nullopt;
  return last->second;
}

ScriptedAnswer ServiceDouble::take_answer(const RecordedRequest& request) {
  std::string path = request.path_only();
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    if (auto scripted = take_scripted(request.path)) return std::move(*scripted);
    if (path != request.path) {
      if (auto scripted = take_scripted(path)) return std::move(*scripted);
    }
    std::size_t longest = 0;
    for (const auto& [prefix, candidate] : handlers_) {
      if (path.starts_with(prefix) && prefix.size() >= longest) {
        longest = prefix.size();
        handler = candidate;
      }
    }
  }
  // Outside the lock: a handler may take as long as it likes.
  if (handler) {
    if (std::optional<ScriptedAnswer> answer = handler(request)) return std::move(*answer);
  }
  return ScriptedAnswer::refusal(404, "{}");
}

bool ServiceDouble::wait_on_connection(int socket,
                                       std::optional<std::chrono::milliseconds> duration) {
  auto deadline = std::chrono::steady_clock::now() + duration.value_or(std::chrono::hours(1));
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = release_generation_;
  }
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return false;
      if (!duration && release_generation_ != generation) return true;
    }
    pollfd connection{socket, POLLIN | POLLRDHUP, 0};
    if (::poll(&connection, 1, static_cast<int>(kPollSlice.count())) > 0) {
      char byte;
      if (::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0 ||
          (connection.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        note_client_disconnect();
        return false;
      }
    }
  }
  return true;
}

void ServiceDouble::serve(int socket) {
  std::string received;
  std::size_t head_end;
  while ((head_end = received.find("\r\n\r\n")) == std::string::npos) {
    pollfd connection{socket, POLLIN, 0};
    int ready = ::poll(&connection, 1, static_cast<int>(kPollSlice.count()));
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    if (ready <= 0) continue;
    char buffer[4096];
    ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  RecordedRequest request;
  if (!parse_head(std::string_view(received).substr(0, head_end), request)) return;
  received.erase(0, head_end + 4);
  if (std::optional<std::string> expect = request.header("Expect");
      expect && equal_ignore_case(*expect, "100-continue")) {
    send_all(socket, "HTTP/1.1 100 Continue\r\n\r\n");
  }
  std::size_t length = 0;
  if (std::optional<std::string> content_length = request.header("Content-Length")) {
    length = std::stoul(*content_length);
  }
  while (received.size() < length) {
    char buffer[65536];
    ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
  }
  request.body = received.substr(0, length);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
  }
  changed_.notify_all();

  ScriptedAnswer answer = take_answer(request);
  if (answer.stall_before_head) {
    wait_on_connection(socket, std::nullopt);
    return;
  }
  if (answer.raw) {
    if (!send_all(socket, *answer.raw)) note_client_disconnect();
    return;
  }
  std::string head =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_of(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  if (answer.status == 204 || answer.status == 304) {
    // These answers have no body, not even an empty chunked one.
    head += "Connection: close\r\n\r\n";
    if (!send_all(socket, head)) note_client_disconnect();
    return;
  }
  head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  if (!send_all(socket, head)) return note_client_disconnect();
  for (const BodyChunk& chunk : answer.chunks) {
    if (chunk.delay.count() > 0 && !wait_on_connection(socket, chunk.delay)) return;
    if (chunk.bytes.empty()) continue;
    std::string frame = chunk_frame(chunk.bytes);
    for (std::size_t sent = 0; sent < chunk.repeat; ++sent) {
      auto sent_at = std::chrono::steady_clock::now();
      if (!send_all(socket, frame)) return note_client_disconnect();
      std::lock_guard lock(mutex_);
      chunk_send_times_.push_back(sent_at);
    }
  }
  if (answer.stall_after_chunks && !wait_on_connection(socket, std::nullopt)) return;
  send_all(socket, "0\r\n\r\n");
}

}  // namespace quarn::tools
