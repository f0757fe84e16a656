#include "quarn/lookup/backend.hpp"

#include "cloud.hpp"
#include "dify.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::lookup {

std::optional<std::string> own_service_base_address(std::string_view base_url) {
  // White space and slashes at the end, in any mix (" / / " is no address).
  std::string_view address = text::trim(base_url);
  while (address.ends_with('/')) address = text::trim(address.substr(0, address.size() - 1));
  if (address.empty()) return std::nullopt;
  return std::string(address);
}

std::optional<std::string> dify_base_address(std::string_view base_url) {
  constexpr std::string_view kStripped = "/ ";
  std::size_t first = base_url.find_first_not_of(kStripped);
  if (first == std::string_view::npos) return std::nullopt;
  std::size_t last = base_url.find_last_not_of(kStripped);
  return std::string(base_url.substr(first, last - first + 1));
}

std::shared_ptr<const LookupProvider> make_provider(const BackendConfig& config,
                                                    std::shared_ptr<const net::HttpClient> client) {
  if (const auto* own = std::get_if<BackendConfig::OwnService>(&config.value)) {
    return std::make_shared<CloudProvider>(*own, std::move(client));
  }
  return std::make_shared<DifyProvider>(std::get<BackendConfig::Dify>(config.value),
                                        std::move(client));
}

}  // namespace quarn::lookup
