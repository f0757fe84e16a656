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

#include "quarn/lookup/backend.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

// What one provider's requests share; defined with them.
struct CloudSettings;

class CloudProvider final : public LookupProvider {
 public:
  // The base address is the configured one as own_service_base_address gives it.
  CloudProvider(const OwnServiceConfig& config, std::shared_ptr<const net::HttpClient> client);

  std::string name() const override { return "Quarn"; }
  ProviderOperation lookup_word(const WordRequest& request, StreamSink sink) const override;
  ProviderOperation translate(const TranslateRequest& request, StreamSink sink) const override;
  ProviderOperation translate_page(const PageRequest& request, StreamSink sink) const override;
  ProviderOperation explain(const ExplainRequest& request, StreamSink sink) const override;

 private:
  std::shared_ptr<const CloudSettings> settings_;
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

// A status other than 200 with its (possibly cut) body.
LookupError map_status_error(int status, std::string_view body);
// A service error code, its message and, for an error body, the whole object.
LookupError map_error_code(std::string_view code, std::string_view message,
                           const nlohmann::json* object = nullptr);

}  // namespace quarn::lookup
