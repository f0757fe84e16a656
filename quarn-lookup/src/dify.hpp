#pragma once
// The provider that drives Dify applications: word lookups, translations and
// page translations go to a completion application, explanations to a chat
// application, each with its own application key.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/lookup/backend.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

// What one provider's requests share; defined with them.
struct DifySettings;

class DifyProvider final : public LookupProvider {
 public:
  // The base address is the configured one as dify_base_address gives it;
  // the lookup key stands in for an empty translation key.
  DifyProvider(const DifyConfig& config, std::shared_ptr<const net::HttpClient> client);

  std::string name() const override { return "Dify"; }
  ProviderOperation lookup_word(const WordRequest& request, StreamSink sink) const override;
  ProviderOperation translate(const TranslateRequest& request, StreamSink sink) const override;
  ProviderOperation translate_page(const PageRequest& request, StreamSink sink) const override;
  ProviderOperation explain(const ExplainRequest& request, StreamSink sink) const override;

 private:
  std::shared_ptr<const DifySettings> settings_;
};

// The message of a refusal's body: `message`, else `error`.`message`, else
// the first 200 characters of the body decoded as UTF-8.
std::string dify_error_message(std::string_view body);

}  // namespace quarn::lookup
