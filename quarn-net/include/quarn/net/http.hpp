#pragma once
// HTTP GET and POST over libcurl with the body read chunk by chunk as it arrives.
// A transfer is a blocking job; it can be stopped at once from any thread,
// also while it waits for a stalled server.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/base/channel.hpp"
#include "quarn/base/error.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/base/url.hpp"

namespace quarn::net {

// Why a transfer failed: libcurl would not take the request as it was formed
// (it read the address differently), the request's time limit ran out before
// the whole answer arrived, or the transfer itself failed otherwise; with
// their causes as libcurl words them.
class HttpError : public VariantError<HttpError> {
 public:
  struct Build {
    std::string description;
    bool operator==(const Build&) const = default;
  };
  struct Transport {
    std::string description;
    std::vector<std::string> causes;  // the details behind the description, in order
    bool operator==(const Transport&) const = default;
  };
  struct Timeout {
    std::string description;
    std::vector<std::string> causes;  // the details behind the description, in order
    bool operator==(const Timeout&) const = default;
  };
  using Variant = std::variant<Build, Transport, Timeout>;
  enum class Kind { Build, Transport, Timeout };

  HttpError(Build build) : value_(std::move(build)) {}  // NOLINT(google-explicit-constructor)
  HttpError(Transport transport)                        // NOLINT(google-explicit-constructor)
      : value_(std::move(transport)) {}
  HttpError(Timeout timeout) : value_(std::move(timeout)) {}  // NOLINT(google-explicit-constructor)
  static HttpError build(std::string description) { return Build{std::move(description)}; }
  static HttpError transport(std::string description, std::vector<std::string> causes = {}) {
    return Transport{std::move(description), std::move(causes)};
  }
  static HttpError timeout(std::string description, std::vector<std::string> causes = {}) {
    return Timeout{std::move(description), std::move(causes)};
  }

  const Variant& value() const { return value_; }
  // The failure's own words, without its causes.
  const std::string& description() const;
  // The description, then ": " and each cause in turn.
  std::string display() const;

  bool operator==(const HttpError&) const = default;

 private:
  Variant value_;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class HttpMethod { Get, Post };

struct HttpRequest {
  // Sent to exactly this parse: libcurl gets its serialised form, and a
  // loopback host is pinned to this machine's loopback addresses.
  url::HttpUrl url;
  HeaderList headers;  // sent in this order
  std::string body;
  // The whole request: connecting, sending, waiting and reading the body.
  std::chrono::milliseconds timeout{60'000};
  HttpMethod method = HttpMethod::Post;  // a GET sends no body
};

struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{10'000};
};

// What a transfer reports, on the thread that runs it.
class TransferObserver {
 public:
  virtual ~TransferObserver() = default;
  // The final response head has arrived (interim 1xx heads are skipped).
  virtual void on_head(int status) = 0;
  // The next piece of the body; never empty.
  virtual void on_data(std::string_view chunk) = 0;
};

// Lets another thread stop a running transfer promptly.
class TransferControl {
 public:
  void abort();
  bool aborted() const { return aborted_.load(); }

 private:
  friend class HttpClient;
  void attach(void* multi);
  void detach();

  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  void* multi_ = nullptr;  // the running transfer's libcurl multi handle
};

namespace detail {
// What the transfer job tells the task: the head, a chunk, the end or why it failed.
struct TransferEvent {
  struct Head {
    int status;
  };
  struct Data {
    std::string bytes;
  };
  struct End {};
  std::variant<Head, Data, End, HttpError> value;
};
}  // namespace detail

// A response whose head has arrived while its body may still be streaming.
// Dropping it (for instance because the task that reads it was aborted)
// stops the transfer and closes the connection.
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept = default;
  HttpResponse& operator=(HttpResponse&&) noexcept = default;
  ~HttpResponse();

  int status() const { return status_; }

  // The next data chunk as it arrived; none at the end of the body.
  Task<Result<std::optional<std::string>, HttpError>> next_chunk();

 private:
  friend class HttpClient;
  HttpResponse(int status, std::shared_ptr<Receiver<detail::TransferEvent>> events,
               std::shared_ptr<TransferControl> control);

  int status_ = 0;
  bool ended_ = false;
  std::shared_ptr<Receiver<detail::TransferEvent>> events_;
  std::shared_ptr<TransferControl> control_;
};

namespace detail {
class LinePool;
}

// The engine's shared client: it holds the connection settings, and every
// request runs as its own transfer, so one client serves any number of
// tasks at once. The client and its copies keep the connections of finished
// transfers open, so a later request to the same server goes out without a
// new TCP and TLS handshake.
class HttpClient {
 public:
  explicit HttpClient(Runtime& runtime, HttpClientSettings settings = {});

  const HttpClientSettings& settings() const { return settings_; }
  // The runtime whose blocking pool runs the transfers; a request's other
  // blocking steps (reading its credential) run there too.
  Runtime& runtime() const { return *runtime_; }

  // Sends the request as a job on the runtime's blocking pool and completes when
  // the response head has arrived; the body chunks then reach the task
  // through a channel as they arrive. A failure to build the request, to
  // connect, to send or to receive the head is the error.
  Task<Result<HttpResponse, HttpError>> send(HttpRequest request) const;

  // Runs one request to its end on the calling thread, reporting the head and
  // every body chunk to the observer. Redirects are not followed; TLS peers
  // are verified. Succeeds when the whole body arrived; a head that does not
  // arrive whole (the connection closes inside it) is a transport failure. Blocks: call it from
  // the blocking pool (as `send` does), never on a worker.
  Result<void, HttpError> perform(const HttpRequest& request, TransferObserver& observer,
                                  TransferControl& control) const;

 private:
  Runtime* runtime_;
  HttpClientSettings settings_;
  std::shared_ptr<detail::LinePool> lines_;
};

}  // namespace quarn::net
