#include "event_stream.hpp"

#include "quarn/lookup/lines.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {
namespace {

constexpr std::size_t kErrorBodyLimit = 4000;

}  // namespace

std::optional<url::HttpUrl> credential_address(std::string_view address) {
  Result<url::HttpUrl, url::UrlError> parsed = url::HttpUrl::parse(address);
  if (!parsed || !parsed->may_carry_secret()) return std::nullopt;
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

ProviderOperation stream_event_objects(const net::HttpClient& client, net::HttpRequest request,
                                       StatusMapping map_status, EventHandler handle,
                                       StreamSink sink) {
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
  while (true) {
    Result<std::optional<std::string>, net::HttpError> line =
        co_await next_body_line(lines, *response);
    if (!line) co_return fail(map_transport_error(line.error()));
    if (!*line) break;
    std::optional<std::string_view> data = sse_data_text(**line);
    if (!data || !object.read(*data)) continue;
    if (Result<void, LookupError> handled = handle(object, passing); !handled) {
      co_return fail(std::move(handled.error()));
    }
  }
  if (!content) co_return fail(LookupError::empty_response());
  co_return Result<void, LookupError>();
}

}  // namespace quarn::lookup
