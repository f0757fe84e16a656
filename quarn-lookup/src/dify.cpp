#include "dify.hpp"

#include "event_stream.hpp"
#include "json_text.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "segments.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {
namespace {

constexpr std::string_view kUser = "quarn-windows";
constexpr std::size_t kErrorTextLimit = 200;

}  // namespace

struct DifySettings {
  std::string lookup_key;
  std::string translate_key;  // never empty unless the lookup key is too
  std::string explain_key;
  std::string page_key;
  std::optional<std::string> base_address;  // trimmed; none when nothing was left
  std::shared_ptr<const net::HttpClient> client;
  std::chrono::milliseconds request_timeout;
};

namespace {

nlohmann::json completion_body(nlohmann::json inputs) {
  return {{"inputs", std::move(inputs)}, {"response_mode", "streaming"}, {"user", kUser}};
}

// What one event line means for the request.
struct DifyEvent {
  enum class Kind { None, Answer, End, Error } kind = Kind::None;
  std::string text;  // the answer piece or the error text
};

DifyEvent dify_event(const EventObject& object) {
  std::optional<std::string> event = object.string_member("event");
  if (event == "message" || event == "agent_message") {
    std::optional<std::string> answer = object.string_member("answer");
    if (answer && !answer->empty()) return {DifyEvent::Kind::Answer, std::move(*answer)};
    return {};
  }
  if (event == "message_end" || event == "workflow_finished") return {DifyEvent::Kind::End, {}};
  if (event == "error") {
    std::optional<std::string> text = object.string_member("message");
    if (!text) text = object.string_member("code");
    return {DifyEvent::Kind::Error, text.value_or("Dify error")};
  }
  return {};
}

bool is_dify_end(const EventObject& object) {
  return dify_event(object).kind == DifyEvent::Kind::End;
}

LookupError map_dify_status(int status, std::string_view body) {
  if (status == 401 || status == 403) {
    return LookupError::not_configured(
        "This test build's lookup key no longer works. Ask for a newer build.");
  }
  if (status == 429) return LookupError::rate_limited();
  return LookupError::http(static_cast<std::uint16_t>(status), dify_error_message(body));
}

// Passes the first conversation id the stream names, then every piece of the
// answer; an error event ends the request.
EventHandler dify_event_handler() {
  return
      [conversation_reported = false](const EventObject& object,
                                      const StreamSink& sink) mutable -> Result<void, LookupError> {
        if (!conversation_reported) {
          std::optional<std::string> id = object.string_member("conversation_id");
          if (id && !id->empty()) {
            conversation_reported = true;
            sink({StreamEvent::Conversation{std::move(*id)}});
          }
        }
        DifyEvent event = dify_event(object);
        if (event.kind == DifyEvent::Kind::Answer) {
          sink({StreamEvent::Delta{std::move(event.text)}});
        } else if (event.kind == DifyEvent::Kind::Error) {
          return fail(LookupError::http(502, std::move(event.text)));
        }
        return {};
      };
}

ProviderOperation run_dify_request(std::shared_ptr<const DifySettings> settings, std::string path,
                                   std::string key, std::string body, StreamSink sink) {
  if (key.empty())
    co_return fail(LookupError::not_configured("This test build has no lookup key."));
  if (!settings->base_address) {
    co_return fail(LookupError::not_configured("This test build has no lookup service address."));
  }
  // Application keys are secrets like the device token: never over plain
  // http to another machine.
  std::optional<url::HttpUrl> address = credential_address(*settings->base_address, "/" + path);
  if (!address) co_return fail(invalid_service_address());
  net::HttpRequest request{.url = std::move(*address),
                           .headers = {{"Authorization", "Bearer " + key},
                                       {"Accept", "text/event-stream"},
                                       {"Content-Type", "application/json"}},
                           .body = std::move(body),
                           .timeout = settings->request_timeout};

  EventHandler handler = dify_event_handler();
  co_return co_await stream_event_objects(*settings->client, std::move(request), map_dify_status,
                                          std::move(handler), is_dify_end, std::move(sink));
}

ProviderOperation not_configured_now(std::string sentence) {
  co_return fail(LookupError::not_configured(std::move(sentence)));
}

}  // namespace

DifyProvider::DifyProvider(const DifyConfig& config, std::shared_ptr<const net::HttpClient> client)
    : settings_(std::make_shared<const DifySettings>(
          DifySettings{config.lookup_key,
                       config.translate_key.empty() ? config.lookup_key : config.translate_key,
                       config.explain_key, config.page_key, dify_base_address(config.base_url),
                       std::move(client), config.request_timeout})) {}

ProviderOperation DifyProvider::lookup_word(const WordRequest& request, StreamSink sink) const {
  nlohmann::json body =
      completion_body({{"context", request.context.value_or("")},
                       {"source_lang", core::language_english_name(request.source_language)},
                       {"target_lang", core::language_english_name(request.target_language)},
                       {"text", request.text}});
  return run_dify_request(settings_, "completion-messages", settings_->lookup_key,
                          request_body_text(body), std::move(sink));
}

ProviderOperation DifyProvider::translate(const TranslateRequest& request, StreamSink sink) const {
  nlohmann::json body =
      completion_body({{"source_lang", core::language_english_name(request.source_language)},
                       {"target_lang", core::language_english_name(request.target_language)},
                       {"text", request.text}});
  return run_dify_request(settings_, "completion-messages", settings_->translate_key,
                          request_body_text(body), std::move(sink));
}

ProviderOperation DifyProvider::translate_page(const PageRequest& request, StreamSink sink) const {
  std::string text = segment_request_text(request.segments);
  if (settings_->page_key.empty()) {
    return translate(
        {std::move(text), request.source_language, request.target_language, LookupKind::paragraph},
        std::move(sink));
  }
  nlohmann::json body = completion_body({{"context", ""},
                                         {"dst", request.target_language},
                                         {"kind", page_kind_word(request.page_kind)},
                                         {"src", request.source_language},
                                         {"text", std::move(text)}});
  return run_dify_request(settings_, "completion-messages", settings_->page_key,
                          request_body_text(body), std::move(sink));
}

ProviderOperation DifyProvider::explain(const ExplainRequest& request, StreamSink sink) const {
  if (settings_->explain_key.empty()) {
    return not_configured_now("This test build has no Explain key, so Deeper is unavailable.");
  }
  std::string question(text::trim(request.question ? std::string_view(*request.question) : ""));
  nlohmann::json body = {{"auto_generate_name", false},
                         {"conversation_id", request.conversation_id.value_or("")},
                         {"inputs",
                          {{"context", request.context.value_or("")},
                           {"source_lang", core::language_english_name(request.source_language)},
                           {"target_lang", core::language_english_name(request.target_language)},
                           {"text", request.text}}},
                         {"query", question.empty() ? std::string("Explain this.") : question},
                         {"response_mode", "streaming"},
                         {"user", kUser}};
  return run_dify_request(settings_, "chat-messages", settings_->explain_key,
                          request_body_text(body), std::move(sink));
}

std::string dify_error_message(std::string_view body) {
  std::string text = text::decode_lossy(body);
  if (std::optional<nlohmann::json> object = parse_json_object(text)) {
    if (std::optional<std::string> message = string_member(*object, "message")) return *message;
    if (auto error = object->find("error"); error != object->end() && error->is_object()) {
      if (std::optional<std::string> message = string_member(*error, "message")) return *message;
    }
  }
  return std::string(text::first_scalars(text, kErrorTextLimit));
}

}  // namespace quarn::lookup
