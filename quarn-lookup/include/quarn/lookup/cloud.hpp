#pragma once
// The provider that talks to the product's own lookup service: one POST per
// request to "/api/quarn/v1/<path>", the answer read as Server-Sent Events,
// every piece of text handed to the caller's sink as it arrives.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "quarn/core/token_store.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

inline constexpr std::chrono::milliseconds kRequestTimeout{60'000};

class CloudProvider final : public LookupProvider {
 public:
  // `base_address` is already trimmed by the engine; none when empty.
  CloudProvider(std::string client_id, std::optional<std::string> base_address,
                std::shared_ptr<core::TokenStore> token_store,
                std::shared_ptr<const net::HttpClient> client,
                std::chrono::milliseconds request_timeout = kRequestTimeout);

  std::string name() const override { return "Quarn"; }
  ProviderOperation lookup_word(const WordRequest& request, StreamSink sink) const override;
  ProviderOperation translate(const TranslateRequest& request, StreamSink sink) const override;
  ProviderOperation translate_page(const PageRequest& request, StreamSink sink) const override;
  ProviderOperation explain(const ExplainRequest& request, StreamSink sink) const override;

  struct Settings {
    std::string client_id;
    std::optional<std::string> base_address;
    std::shared_ptr<core::TokenStore> token_store;
    std::shared_ptr<const net::HttpClient> client;
    std::chrono::milliseconds request_timeout;
  };

 private:
  std::shared_ptr<const Settings> settings_;
};

// One event of the service's stream.
struct CloudEvent {
  struct Meta {};
  struct Delta {
    std::string text;
  };
  struct Done {
    std::optional<std::string> conversation_id;
  };
  struct Error {
    std::string code;
    std::string message;
  };
  struct Unknown {};
  std::variant<Meta, Delta, Done, Error, Unknown> value;
};

// The event of one body line; none for a line that carries no JSON object.
std::optional<CloudEvent> parse_cloud_event(std::string_view line);

// The address of a request that carries a credential (the device token or an
// application key): an http or https address without a user name or
// password, over https or over http to this machine written plainly
// (`url::HttpUrl::is_loopback`); none for any other text.
std::optional<url::HttpUrl> credential_address(std::string_view address);
// The failure of a request whose address is not valid for it.
LookupError invalid_service_address();

// A transport failure: a request that could not be built is NotConfigured,
// every other failure Network with the failure's description chain.
LookupError map_transport_error(const net::HttpError& error);
// A status other than 200 with its (possibly cut) body.
LookupError map_status_error(int status, std::string_view body);
// A service error code, its message and, for an error body, the whole object.
LookupError map_error_code(std::string_view code, std::string_view message,
                           const nlohmann::json* object = nullptr);

// The body of a refusal, read until it holds more than 4000 bytes; a read
// failure ends it with what was collected.
Task<std::string> collect_error_body(net::HttpResponse& response);

// Sends a streaming request and gives the response once its status is 200. A
// transport failure is mapped by `map_transport_error`; any other status by
// `map_status` with the refusal's collected body.
using StatusMapping = LookupError (*)(int status, std::string_view body);
Task<Result<net::HttpResponse, LookupError>> open_event_stream(const net::HttpClient& client,
                                                               net::HttpRequest request,
                                                               StatusMapping map_status);

}  // namespace quarn::lookup
