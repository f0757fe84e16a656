#pragma once
// The provider that drives Dify applications: word lookups, translations and
// page translations go to a completion application, explanations to a chat
// application, each with its own application key.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/lookup/cloud.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

struct DifyKeys {
  std::string lookup;
  std::string translate;  // the engine puts the lookup key here when it is empty
  std::string explain;
  std::string page;
};

class DifyProvider final : public LookupProvider {
 public:
  // `base_address` is already trimmed by the engine; none when empty.
  DifyProvider(DifyKeys keys, std::optional<std::string> base_address,
               std::shared_ptr<const net::HttpClient> client,
               std::chrono::milliseconds request_timeout = kRequestTimeout);

  std::string name() const override { return "Dify"; }
  ProviderOperation lookup_word(const WordRequest& request, StreamSink sink) const override;
  ProviderOperation translate(const TranslateRequest& request, StreamSink sink) const override;
  ProviderOperation translate_page(const PageRequest& request, StreamSink sink) const override;
  ProviderOperation explain(const ExplainRequest& request, StreamSink sink) const override;

  struct Settings {
    DifyKeys keys;
    std::optional<std::string> base_address;
    std::shared_ptr<const net::HttpClient> client;
    std::chrono::milliseconds request_timeout;
  };

 private:
  std::shared_ptr<const Settings> settings_;
};

// The message of a refusal's body: `message`, else `error`.`message`, else
// the first 200 characters of the body decoded as UTF-8.
std::string dify_error_message(std::string_view body);

}  // namespace quarn::lookup
