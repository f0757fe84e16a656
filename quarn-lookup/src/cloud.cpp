#include "cloud.hpp"

#include "event_stream.hpp"
#include "json_text.hpp"
#include "segments.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {
namespace {

constexpr std::string_view kApiPrefix = "/api/quarn/v1/";

}  // namespace

struct CloudSettings {
  std::string client_id;
  std::optional<std::string> base_address;  // trimmed; none when nothing was left
  core::TokenCalls tokens;
  std::shared_ptr<const net::HttpClient> client;
  std::chrono::milliseconds request_timeout;
};

namespace {

// The event an object stands for.
CloudEvent cloud_event_of(const EventObject& object) {
  std::optional<std::string> type = object.string_member("type");
  if (type == "meta") return CloudEvent{CloudEvent::Meta{}};
  if (type == "delta") {
    std::optional<std::string> text = object.string_member("t");
    if (!text || text->empty()) return CloudEvent{CloudEvent::Unknown{}};
    return CloudEvent{CloudEvent::Delta{std::move(*text)}};
  }
  if (type == "done") {
    std::optional<std::string> id = object.string_member("conversationId");
    if (id && id->empty()) id.reset();
    return CloudEvent{CloudEvent::Done{std::move(id)}};
  }
  if (type == "error") {
    return CloudEvent{
        CloudEvent::Error{object.string_member("code").value_or("server_error"),
                          object.string_member("message").value_or("The lookup failed")}};
  }
  return CloudEvent{CloudEvent::Unknown{}};
}

bool is_cloud_done(const EventObject& object) {
  return object.string_member("type") == "done";
}

// A delta goes on as a piece of the answer, a conversation id at the end as
// the conversation, an error ends the request.
Result<void, LookupError> handle_cloud_event(const EventObject& object, const StreamSink& sink) {
  CloudEvent event = cloud_event_of(object);
  if (auto* delta = std::get_if<CloudEvent::Delta>(&event.value)) {
    sink({StreamEvent::Delta{std::move(delta->text)}});
  } else if (auto* done = std::get_if<CloudEvent::Done>(&event.value)) {
    if (done->conversation_id) sink({StreamEvent::Conversation{std::move(*done->conversation_id)}});
  } else if (auto* error = std::get_if<CloudEvent::Error>(&event.value)) {
    return fail(map_error_code(error->code, error->message));
  }
  return {};
}

ProviderOperation run_cloud_request(std::shared_ptr<const CloudSettings> settings, std::string path,
                                    std::string body, StreamSink sink) {
  // A credential store may block, so the token is read on the blocking pool
  // and only for so long; one that did not answer is no sign-out.
  Result<std::optional<std::string>, core::TokenStoreError> token =
      co_await settings->tokens.read();
  if (!token) {
    co_return fail(
        LookupError::not_configured("Couldn't read the sign-in: " + token.error().display() + "."));
  }
  if (!*token || (*token)->empty()) co_return fail(LookupError::signed_out());
  if (!settings->base_address) {
    co_return fail(LookupError::not_configured("This build has no Quarn service address."));
  }
  std::optional<url::HttpUrl> address =
      credential_address(*settings->base_address, std::string(kApiPrefix) + path);
  if (!address) co_return fail(invalid_service_address());
  net::HttpRequest request{.url = std::move(*address),
                           .headers = {{"Authorization", "Bearer " + **token},
                                       {"Accept", "text/event-stream"},
                                       {"X-Quarn-Client", settings->client_id},
                                       {"Content-Type", "application/json"}},
                           .body = std::move(body),
                           .timeout = settings->request_timeout};

  EventHandler handler = handle_cloud_event;
  co_return co_await stream_event_objects(*settings->client, std::move(request), map_status_error,
                                          std::move(handler), is_cloud_done, std::move(sink));
}

}  // namespace

CloudProvider::CloudProvider(const OwnServiceConfig& config,
                             std::shared_ptr<const net::HttpClient> client)
    : settings_(std::make_shared<const CloudSettings>(CloudSettings{
          config.client_id, own_service_base_address(config.base_url),
          core::TokenCalls(client->runtime(), config.token_store, config.token_timeout), client,
          config.request_timeout})) {}

ProviderOperation CloudProvider::lookup_word(const WordRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"context", request.context.value_or("")},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", request.text}};
  return run_cloud_request(settings_, "lookup/word", request_body_text(body), std::move(sink));
}

ProviderOperation CloudProvider::translate(const TranslateRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"kind", core::lookup_kind_word(request.kind)},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", request.text}};
  return run_cloud_request(settings_, "lookup/translate", request_body_text(body), std::move(sink));
}

ProviderOperation CloudProvider::translate_page(const PageRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"format", "segments-v1"},
                         {"pageKind", page_kind_word(request.page_kind)},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", segment_request_text(request.segments)}};
  return run_cloud_request(settings_, "lookup/translate", request_body_text(body), std::move(sink));
}

ProviderOperation CloudProvider::explain(const ExplainRequest& request, StreamSink sink) const {
  nlohmann::json body = {{"context", request.context.value_or("")},
                         {"sourceLanguage", request.source_language},
                         {"targetLanguage", request.target_language},
                         {"text", request.text}};
  if (request.conversation_id) body["conversationId"] = *request.conversation_id;
  if (request.question) body["question"] = *request.question;
  return run_cloud_request(settings_, "lookup/explain", request_body_text(body), std::move(sink));
}

std::optional<CloudEvent> parse_cloud_event(std::string_view line) {
  std::optional<std::string_view> data = sse_data_text(line);
  EventObject object;
  if (!data || !object.read(*data)) return std::nullopt;
  return cloud_event_of(object);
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

}  // namespace quarn::lookup
