#include "event_stream.hpp"

#include "lines.hpp"
#include "quarn/base/secrets.hpp"
#include "quarn/base/utf8.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {
namespace {

constexpr std::size_t kErrorBodyLimit = 4000;
constexpr std::string_view kBearer = "Bearer ";

// The credential the request carries in its Authorization header.
std::vector<std::string> credentials_of(const net::HttpRequest& request) {
  std::vector<std::string> credentials;
  for (const auto& [name, value] : request.headers) {
    if (!text::ascii_equal_ignore_case(name, "Authorization")) continue;
    credentials.push_back(value.starts_with(kBearer) ? value.substr(kBearer.size()) : value);
  }
  return credentials;
}

std::optional<std::string> optional_without(std::optional<std::string> text,
                                            const std::vector<std::string>& secrets) {
  if (text) text = text::without_secrets(*text, secrets);
  return text;
}

// The texts of each kind of error that came from elsewhere, without the secrets.
struct SecretCleaner {
  const std::vector<std::string>& secrets;
  LookupError operator()(LookupError::QuotaExceeded quota) const {
    return LookupError::quota_exceeded(optional_without(std::move(quota.resets_at), secrets),
                                       optional_without(std::move(quota.upgrade_url), secrets));
  }
  LookupError operator()(LookupError::Network network) const {
    return LookupError::network(text::without_secrets(network.detail, secrets));
  }
  LookupError operator()(LookupError::Http http) const {
    return LookupError::http(http.status, text::without_secrets(http.message, secrets));
  }
  LookupError operator()(auto other) const { return other; }
};

}  // namespace

LookupError without_secrets(LookupError error, const std::vector<std::string>& secrets) {
  return std::visit(SecretCleaner{secrets}, error.value());
}

std::optional<url::HttpUrl> credential_address(std::string_view base, std::string_view path) {
  Result<url::HttpUrl, url::UrlError> own = url::HttpUrl::parse(base);
  if (!own || !own->url().host || own->url().host->empty()) return std::nullopt;
  Result<url::HttpUrl, url::UrlError> parsed =
      url::HttpUrl::parse(std::string(base) + std::string(path));
  if (!parsed || parsed->url().host != own->url().host || !parsed->may_carry_secret()) {
    return std::nullopt;
  }
  return std::move(*parsed);
}

std::string request_body_text(const nlohmann::json& body) {
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

LookupError invalid_service_address() {
  return LookupError::not_configured("This build's service address is not valid.");
}

LookupError map_transport_error(const net::HttpError& error) {
  if (error.kind() == net::HttpError::Kind::Build) return invalid_service_address();
  return LookupError::network(error.display());
}

Task<std::string> collect_error_body(net::HttpResponse& response) {
  std::string body;
  while (body.size() <= kErrorBodyLimit) {
    Result<std::optional<std::string>, net::HttpError> chunk = co_await response.next_chunk();
    if (!chunk || !*chunk) break;
    body.append(**chunk);
  }
  co_return body;
}

Task<Result<net::HttpResponse, LookupError>> open_event_stream(const net::HttpClient& client,
                                                               net::HttpRequest request,
                                                               StatusMapping map_status) {
  Result<net::HttpResponse, net::HttpError> response = co_await client.send(std::move(request));
  if (!response) co_return fail(map_transport_error(response.error()));
  if (response->status() != 200) {
    std::string error_body = co_await collect_error_body(*response);
    co_return fail(map_status(response->status(), error_body));
  }
  co_return std::move(*response);
}

LookupError cut_answer() {
  return LookupError::network("the answer ended before the service completed it");
}

namespace {

// The stream itself; its errors may still hold the credential.
ProviderOperation read_event_objects(const net::HttpClient& client, net::HttpRequest request,
                                     StatusMapping map_status, EventHandler handle,
                                     EndOfAnswer is_end, StreamSink sink) {
  Result<net::HttpResponse, LookupError> response =
      co_await open_event_stream(client, std::move(request), map_status);
  if (!response) co_return fail(std::move(response.error()));
  bool content = false;
  const StreamSink passing = [&content, &sink](StreamEvent event) {
    content = content || std::holds_alternative<StreamEvent::Delta>(event.value);
    sink(std::move(event));
  };
  BodyLines lines;
  EventObject object;
  bool completed = false;
  while (true) {
    Result<std::optional<std::string>, net::HttpError> line =
        co_await next_body_line(lines, *response);
    if (!line) co_return fail(map_transport_error(line.error()));
    if (!*line) break;
    std::optional<std::string_view> data = sse_data_text(**line);
    if (!data || !object.read(*data)) continue;
    completed = completed || is_end(object);
    if (Result<void, LookupError> handled = handle(object, passing); !handled) {
      co_return fail(std::move(handled.error()));
    }
  }
  if (!content) co_return fail(LookupError::empty_response());
  if (!completed) co_return fail(cut_answer());
  co_return Result<void, LookupError>();
}

}  // namespace

ProviderOperation stream_event_objects(const net::HttpClient& client, net::HttpRequest request,
                                       StatusMapping map_status, EventHandler handle,
                                       EndOfAnswer is_end, StreamSink sink) {
  const std::vector<std::string> credentials = credentials_of(request);
  ProviderOperation reading = read_event_objects(client, std::move(request), map_status,
                                                 std::move(handle), is_end, std::move(sink));
  Result<void, LookupError> read = co_await std::move(reading);
  if (!read) co_return fail(without_secrets(std::move(read.error()), credentials));
  co_return read;
}

}  // namespace quarn::lookup
