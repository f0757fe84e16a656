#include "quarn/lookup/cloud.hpp"

#include "json_text.hpp"
#include "quarn/base/url.hpp"
#include "quarn/lookup/lines.hpp"
#include "quarn/lookup/segments.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {
namespace {

constexpr std::string_view kApiPrefix = "/api/quarn/v1/";
constexpr std::size_t kErrorBodyLimit = 4000;

std::string compact(const nlohmann::json& body) {
  // nlohmann keeps object members in ascending byte order of their keys.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ProviderOperation run_cloud_request(std::shared_ptr<const CloudProvider::Settings> settings,
                                    std::string path, std::string body, StreamSink sink) {
  // A credential store may block, so the token is read on the blocking pool;
  // a read that fails counts as no token.
  auto read_token = [store = settings->token_store] { return store->read(); };
  Result<std::optional<std::string>, JobError> read =
      co_await settings->client->runtime().run_blocking(std::move(read_token));
  std::optional<std::string> token = read ? std::move(*read) : std::nullopt;
  if (!token || token->empty()) co_return fail(LookupError::signed_out());
  if (!settings->base_address) {
    co_return fail(LookupError::not_configured("This build has no Quarn service address."));
  }
  std::optional<url::HttpUrl> address =
      credential_address(*settings->base_address + std::string(kApiPrefix) + path);
  if (!address) co_return fail(invalid_service_address());
  net::HttpRequest request{.url = std::move(*address),
                           .headers = {{"Authorization", "Bearer " + *token},
                                       {"Accept", "text/event-stream"},
                                       {"X-Quarn-Client", settings->client_id},
                                       {"Content-Type", "application/json"}},
                           .body = std::move(body),
                           .timeout = settings->request_timeout};

  Result<net::HttpResponse, LookupError> response =
      co_await open_event_stream(*settings->client, std::move(request), map_status_error);
  if (!response) co_return fail(std::move(response.error()));
  bool content = false;
  BodyLines lines;
  while (true) {
    Result<std::optional<std::string>, net::HttpError> line =
        co_await next_body_line(lines, *response);
    if (!line) co_return fail(map_transport_error(line.error()));
    if (!*line) break;
    std::optional<CloudEvent> event = parse_cloud_event(**line);
    if (!event) continue;
    if (auto* delta = std::get_if<CloudEvent::Delta>(&event->value)) {
      content = true;
      sink({StreamEvent::Delta{std::move(delta->text)}});
    } else if (auto* done = std::get_if<CloudEvent::Done>(&event->value)) {
      if (done->conversation_id)
        sink({StreamEvent::Conversation{std::move(*done->conversation_id)}});
    } else if (auto* error = std::get_if<CloudEvent::Error>(&event->value)) {
      co_return fail(map_error_code(error->code, error->message));
    }
  }
  if (!content) co_return fail(LookupError::empty_response());
  co_return Result<void, LookupError>();
}

// The event an object stands for; `Object` is a parsed or a flat object.
template <class Object>
CloudEvent cloud_event_of(const Object& object) {
  std::optional<std::string> type = string_member(object, "type");
  if (type == "meta") return CloudEvent{CloudEvent::Meta{}};
  if (type == "delta") {
    std::optional<std::string> text = string_member(object, "t");
    if (!text || text->empty()) return CloudEvent{CloudEvent::Unknown{}};
    return CloudEvent{CloudEvent::Delta{std::move(*text)}};
  }
  if (type == "done") {
    std::optional<std::string> id = string_member(object, "conversationId");
    if (id && id->empty()) id.reset();
    return CloudEvent{CloudEvent::Done{std::move(id)}};
  }
  if (type == "error") {
    return CloudEvent{
        CloudEvent::Error{string_member(object, "code").value_or("server_error"),
                          string_member(object, "message").value_or("The lookup failed")}};
  }
  return CloudEvent{CloudEvent::Unknown{}};
}

}  // namespace

std::optional<url::HttpUrl> credential_address(std::string_view address) {
  Result<url::HttpUrl, url::UrlError> parsed = url::HttpUrl::parse(address);
  if (!parsed || !parsed->may_carry_secret()) return std::nullopt;
  return std::move(*parsed);
}

LookupError invalid_service_address() {
  return LookupError::not_configured("This build's service address is not valid.");
}

CloudProvider::CloudProvider(std::string client_id, std::optional<std::string> base_address,
                             std::shared_ptr<core::TokenStore> token_store,
                             std::shared_ptr<const net::HttpClient> client,
                             std::chrono::milliseconds request_timeout)
    : settings_(std::make_shared<const Settings>(
          Settings{std::move(client_id), std::move(base_address), std::move(token_store),
                   std::move(client), request_timeout})) {}

ProviderOperation CloudProvider::lookup_word(const WordRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"context", request.context.value_or("")},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", request.text}};
  return run_cloud_request(settings_, "lookup/word", compact(body), std::move(sink));
}

ProviderOperation CloudProvider::translate(const TranslateRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"kind", core::lookup_kind_word(request.kind)},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", request.text}};
  return run_cloud_request(settings_, "lookup/translate", compact(body), std::move(sink));
}

ProviderOperation CloudProvider::translate_page(const PageRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"format", "segments-v1"},
                         {"pageKind", page_kind_word(request.page_kind)},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", segment_request_text(request.segments)}};
  return run_cloud_request(settings_, "lookup/translate", compact(body), std::move(sink));
}

ProviderOperation CloudProvider::explain(const ExplainRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"context", request.context.value_or("")},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", request.text}};
  if (request.conversation_id) body["conversationId"] = *request.conversation_id;
  if (request.question) body["question"] = *request.question;
  return run_cloud_request(settings_, "lookup/explain", compact(body), std::move(sink));
}

std::optional<CloudEvent> parse_cloud_event(std::string_view line) {
  std::optional<std::string_view> data = sse_data_text(line);
  if (!data) return std::nullopt;
  // Almost every event is a flat object; the full parser reads the rest.
  if (FlatJsonObject flat; flat.scan(*data)) return cloud_event_of(flat);
  std::optional<nlohmann::json> object = parse_json_object(*data);
  if (!object) return std::nullopt;
  return cloud_event_of(*object);
}

LookupError map_transport_error(const net::HttpError& error) {
  if (error.kind() == net::HttpError::Kind::Build) return invalid_service_address();
  return LookupError::network(error.display());
}

LookupError map_error_code(std::string_view code, std::string_view message,
                           const nlohmann::json* object) {
  if (code == "unauthorized") return LookupError::signed_out();
  if (code == "rate_limited") return LookupError::rate_limited();
  if (code == "server_error" || code == "upstream_error") return LookupError::server_busy();
  if (code == "quota_exceeded") {
    std::optional<std::string> resets_at;
    std::optional<std::string> upgrade_url;
    if (object != nullptr) {
      if (auto quota = object->find("quota"); quota != object->end() && quota->is_object()) {
        resets_at = string_member(*quota, "resetsAt");
      }
      upgrade_url = string_member(*object, "upgradeUrl");
    }
    return LookupError::quota_exceeded(std::move(resets_at), std::move(upgrade_url));
  }
  if (code == "invalid_request") return LookupError::http(400, std::string(message));
  if (code == "forbidden_origin") return LookupError::http(403, std::string(message));
  if (code == "payload_too_large") return LookupError::too_long();
  return LookupError::http(502, std::string(message.empty() ? code : message));
}

LookupError map_status_error(int status, std::string_view body) {
  std::optional<nlohmann::json> object = parse_json_object(body);
  if (object) {
    std::optional<std::string> code = string_member(*object, "error");
    if (code && !code->empty()) {
      return map_error_code(*code, string_member(*object, "message").value_or(""), &*object);
    }
  }
  switch (status) {
    case 401:
      return LookupError::signed_out();
    case 402:
      return LookupError::quota_exceeded(std::nullopt, std::nullopt);
    case 413:
      return LookupError::too_long();
    case 429:
      return LookupError::rate_limited();
    default:
      break;
  }
  if (status >= 500 && status <= 599) return LookupError::server_busy();
  std::string message = object ? string_member(*object, "message").value_or("") : "";
  return LookupError::http(static_cast<std::uint16_t>(status), std::move(message));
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

}  // namespace quarn::lookup
