#include "quarn/net/http.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "quarn/base/utf8.hpp"

namespace quarn::net {
namespace {

// libcurl's process-wide set-up, done once before the first handle.
void ensure_curl_initialised() {
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)initialised;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlAddress = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string text(value);
  curl_free(value);
  return text;
}

// libcurl's handle of the request's address, made from its serialised form
// and handed to the transfer as it is. Should libcurl read another scheme,
// host or port there than the parse that judged the address, the request is
// not sent at all.
Result<CurlAddress, HttpError> curl_address(const url::HttpUrl& address) {
  CurlAddress handle(curl_url());
  if (!handle) return fail(HttpError::transport("libcurl could not start a transfer"));
  if (CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, address.href().c_str(), 0);
      code != CURLUE_OK) {
    return fail(HttpError::build(std::string("libcurl cannot read the address: ") +
                                 curl_url_strerror(code)));
  }
  const url::Url& ours = address.url();
  const std::string expected_port = std::to_string(ours.port_or_default().value_or(0));
  const bool same =
      text::ascii_lowercase(url_part(handle.get(), CURLUPART_SCHEME).value_or("")) == ours.scheme &&
      text::ascii_lowercase(url_part(handle.get(), CURLUPART_HOST).value_or("")) ==
          ours.host.value_or("") &&
      url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) == expected_port;
  if (!same) return fail(HttpError::build("libcurl reads the address differently"));
  return handle;
}

// "localhost" resolved to this machine's loopback addresses without asking
// the system's resolver; IP literals need no resolving at all.
std::unique_ptr<curl_slist, ListDeleter> loopback_pin(const url::HttpUrl& address) {
  const url::Url& url = address.url();
  if (!address.is_loopback() || url.host_kind != url::HostKind::Domain) return nullptr;
  std::string entry =
      *url.host + ":" + std::to_string(url.port_or_default().value_or(0)) + ":127.0.0.1,[::1]";
  return std::unique_ptr<curl_slist, ListDeleter>(curl_slist_append(nullptr, entry.c_str()));
}

// The state one transfer shares with libcurl's callbacks.
struct Transfer {
  TransferObserver& observer;
  TransferControl& control;
  bool head_reported = false;
  CURL* easy = nullptr;

  void report_head() {
    if (head_reported) return;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head_reported = true;
    observer.on_head(static_cast<int>(status));
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.control.aborted()) return 0;
  // The blank line ends a head; interim heads (100 Continue) are not the answer.
  const bool blank =
      (length == 2 && data[0] == '\r' && data[1] == '\n') || (length == 1 && data[0] == '\n');
  if (blank) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200) transfer.report_head();
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  std::size_t length = size * count;
  if (transfer.control.aborted()) return CURL_WRITEFUNC_ERROR;
  transfer.report_head();
  if (length > 0) transfer.observer.on_data(std::string_view(data, length));
  return length;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->control.aborted() ? 1 : 0;
}

HttpError cut_head() {
  return HttpError::transport("the connection closed before the whole response head arrived");
}

HttpError transport_error(CURLcode code, const char* detail) {
  std::vector<std::string> causes;
  std::string cause(detail);
  while (!cause.empty() && (cause.back() == '\n' || cause.back() == ' ')) cause.pop_back();
  if (!cause.empty() && cause != curl_easy_strerror(code)) causes.push_back(std::move(cause));
  if (code == CURLE_OPERATION_TIMEDOUT) {
    return HttpError::timeout(curl_easy_strerror(code), std::move(causes));
  }
  return HttpError::transport(curl_easy_strerror(code), std::move(causes));
}

}  // namespace

const std::string& HttpError::description() const {
  return std::visit([](const auto& failure) -> const std::string& { return failure.description; },
                    value_);
}

std::string HttpError::display() const {
  std::string text = description();
  const std::vector<std::string>* causes = nullptr;
  if (const auto* transport = get_if<Transport>()) causes = &transport->causes;
  if (const auto* timeout = get_if<Timeout>()) causes = &timeout->causes;
  if (causes) {
    for (const std::string& cause : *causes) text.append(": ").append(cause);
  }
  return text;
}

void TransferControl::abort() {
  aborted_.store(true);
  std::lock_guard lock(mutex_);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

void TransferControl::attach(void* multi) {
  std::lock_guard lock(mutex_);
  multi_ = multi;
}

void TransferControl::detach() {
  std::lock_guard lock(mutex_);
  multi_ = nullptr;
}

namespace {

// Hands what a transfer reports to the task through a channel; stops the
// transfer once nobody reads it any more.
class ChannelObserver : public TransferObserver {
 public:
  ChannelObserver(Sender<detail::TransferEvent> sender, TransferControl& control)
      : sender_(std::move(sender)), control_(control) {}

  void on_head(int status) override { forward({detail::TransferEvent::Head{status}}); }
  void on_data(std::string_view chunk) override {
    forward({detail::TransferEvent::Data{std::string(chunk)}});
  }
  void forward(detail::TransferEvent event) {
    if (!sender_.send(std::move(event))) control_.abort();
  }

 private:
  Sender<detail::TransferEvent> sender_;
  TransferControl& control_;
};

// Stops the transfer when the awaiting task goes away before the head.
struct AbortUnlessReleased {
  std::shared_ptr<TransferControl> control;
  ~AbortUnlessReleased() {
    if (control) control->abort();
  }
};

HttpError ended_without_result() {
  return HttpError::transport("the transfer ended without a result");
}

}  // namespace

HttpResponse::HttpResponse(int status, std::shared_ptr<Receiver<detail::TransferEvent>> events,
                           std::shared_ptr<TransferControl> control)
    : status_(status), events_(std::move(events)), control_(std::move(control)) {}

HttpResponse::~HttpResponse() {
  if (control_) control_->abort();
}

Task<Result<std::optional<std::string>, HttpError>> HttpResponse::next_chunk() {
  if (ended_) co_return std::nullopt;
  std::optional<detail::TransferEvent> event = co_await events_->recv();
  if (!event) co_return fail(ended_without_result());
  if (auto* data = std::get_if<detail::TransferEvent::Data>(&event->value)) {
    co_return std::move(data->bytes);
  }
  if (std::holds_alternative<detail::TransferEvent::End>(event->value)) {
    ended_ = true;
    co_return std::nullopt;
  }
  if (auto* error = std::get_if<HttpError>(&event->value)) co_return fail(std::move(*error));
  co_return fail(ended_without_result());
}

namespace detail {

// A libcurl multi and easy handle that run one transfer at a time. Connections
// live in the multi handle's cache, so a line keeps the connections of its
// finished transfers open for the next. (libcurl's share of one connection
// cache between threads is not safe in the versions Debian ships.)
struct Line {
  std::unique_ptr<CURL, EasyDeleter> easy{curl_easy_init()};
  std::unique_ptr<CURLM, MultiDeleter> multi{curl_multi_init()};
};

// The idle lines of a client and its copies; a transfer takes one (or a new
// one) and gives it back when done.
class LinePool {
 public:
  LinePool() { ensure_curl_initialised(); }

  std::unique_ptr<Line> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Line> line = std::move(idle_.back());
        idle_.pop_back();
        return line;
      }
    }
    return std::make_unique<Line>();
  }

  void give_back(std::unique_ptr<Line> line) {
    curl_easy_reset(line->easy.get());  // options only; its connections stay
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMostIdle) idle_.push_back(std::move(line));
  }

 private:
  // More lookups than this at once are rare; the lines beyond are closed.
  static constexpr std::size_t kMostIdle = 4;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Line>> idle_;
};

}  // namespace detail

HttpClient::HttpClient(Runtime& runtime, HttpClientSettings settings)
    : runtime_(&runtime), settings_(settings), lines_(std::make_shared<detail::LinePool>()) {}

Task<Result<HttpResponse, HttpError>> HttpClient::send(HttpRequest request) const {
  auto control = std::make_shared<TransferControl>();
  auto ends = channel<detail::TransferEvent>();
  Sender<detail::TransferEvent> sender = std::move(ends.first);
  auto receiver = std::make_shared<Receiver<detail::TransferEvent>>(std::move(ends.second));
  AbortUnlessReleased guard{control};
  runtime_->spawn_blocking([client = *this, request = std::move(request), sender, control] {
    ChannelObserver observer(sender, *control);
    Result<void, HttpError> outcome = client.perform(request, observer, *control);
    if (outcome) {
      observer.forward({detail::TransferEvent::End{}});
    } else {
      observer.forward({std::move(outcome.error())});
    }
  });
  sender = Sender<detail::TransferEvent>();  // only the job sends
  std::optional<detail::TransferEvent> first = co_await receiver->recv();
  if (!first) co_return fail(ended_without_result());
  if (auto* error = std::get_if<HttpError>(&first->value)) co_return fail(std::move(*error));
  auto* head = std::get_if<detail::TransferEvent::Head>(&first->value);
  if (head == nullptr) co_return fail(ended_without_result());
  guard.control.reset();
  co_return HttpResponse(head->status, std::move(receiver), std::move(control));
}

Result<void, HttpError> HttpClient::perform(const HttpRequest& request, TransferObserver& observer,
                                            TransferControl& control) const {
  Result<CurlAddress, HttpError> address = curl_address(request.url);
  if (!address) return fail(address.error());
  std::unique_ptr<curl_slist, ListDeleter> pinned = loopback_pin(request.url);
  std::unique_ptr<detail::Line> line = lines_->take();
  if (!line->easy || !line->multi) {
    return fail(HttpError::transport("libcurl could not start a transfer"));
  }
  CURL* handle = line->easy.get();
  CURLM* multi = line->multi.get();

  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    std::string line = name + ": " + value;
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  // No "Expect: 100-continue" round trip before the body.
  headers.reset(curl_slist_append(headers.release(), "Expect:"));

  Transfer transfer{observer, control};
  transfer.easy = handle;
  char error_buffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_CURLU, address->get());
  if (pinned) curl_easy_setopt(handle, CURLOPT_RESOLVE, pinned.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(settings_.connect_timeout.count()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  if (request.method == HttpMethod::Post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  }
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_buffer);

  curl_multi_add_handle(multi, handle);
  control.attach(multi);
  CURLcode outcome = CURLE_OK;
  bool done = false;
  while (!done && !control.aborted()) {
    int running = 0;
    curl_multi_perform(multi, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        outcome = message->data.result;
        done = true;
      }
    }
    // Sleeps until the socket is ready, a libcurl timer is due, or abort()
    // wakes it.
    if (!done) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  control.detach();
  // An unfinished transfer's connection is closed here; a finished one's stays
  // open in the line for the next request.
  curl_multi_remove_handle(multi, handle);
  lines_->give_back(std::move(line));

  if (control.aborted()) return fail(HttpError::transport("the transfer was aborted"));
  if (outcome != CURLE_OK) return fail(transport_error(outcome, error_buffer));
  // libcurl ends a transfer whose connection closed inside the head as done;
  // without the blank line that ends it, no answer arrived.
  if (!transfer.head_reported) return fail(cut_head());
  return {};
}

}  // namespace quarn::net
