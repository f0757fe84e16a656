#pragma once
// Which backend answers lookups, as the build and the settings configure it,
// and the provider each configuration makes. Each provider reads its own
// configuration: it trims its base address and fills in its own defaults.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quarn/core/token_calls.hpp"
#include "quarn/core/token_store.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::net {
class HttpClient;
}

namespace quarn::lookup {

// The whole of one request: connecting, sending, waiting and reading the body.
inline constexpr std::chrono::milliseconds kRequestTimeout{60'000};

// The service's own lookup API.
struct OwnServiceConfig {
  std::string base_url;   // as configured; see own_service_base_address
  std::string client_id;  // sent unchanged as "X-Quarn-Client"
  std::shared_ptr<core::TokenStore> token_store;
  std::chrono::milliseconds request_timeout = kRequestTimeout;
  Duration token_timeout = core::kTokenCallTimeout;  // the most a token read may take
};

// A Dify application platform, one application key per kind of request.
struct DifyConfig {
  std::string base_url;  // as configured; see dify_base_address
  std::string lookup_key;
  std::string translate_key;  // the lookup key stands in when empty
  std::string explain_key;
  std::string page_key;
  std::chrono::milliseconds request_timeout = kRequestTimeout;
};

struct BackendConfig {
  using OwnService = OwnServiceConfig;
  using Dify = DifyConfig;
  std::variant<OwnService, Dify> value;
};

// The own service's base address: Unicode white space at both ends and then
// every trailing "/" removed; none when nothing is left.
std::optional<std::string> own_service_base_address(std::string_view base_url);
// A Dify base address: every leading and trailing "/" and U+0020 removed;
// none when nothing is left.
std::optional<std::string> dify_base_address(std::string_view base_url);

// The provider a configuration describes, sending through `client`.
std::shared_ptr<const LookupProvider> make_provider(const BackendConfig& config,
                                                    std::shared_ptr<const net::HttpClient> client);

}  // namespace quarn::lookup
