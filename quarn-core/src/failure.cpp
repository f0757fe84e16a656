#include "quarn/core/failure.hpp"

#include <fmt/format.h>

namespace quarn::core {
namespace {

std::string debug_quoted(std::string_view text) {
  return fmt::format("{:?}", text);
}

std::string optional_quoted(const std::optional<std::string>& text) {
  return text ? debug_quoted(*text) : std::string("none");
}

struct DebugForm {
  std::string operator()(const LookupError::SignedOut&) const { return "SignedOut"; }
  std::string operator()(const LookupError::QuotaExceeded& quota) const {
    return fmt::format("QuotaExceeded {{ resets_at: {}, upgrade_url: {} }}",
                       optional_quoted(quota.resets_at), optional_quoted(quota.upgrade_url));
  }
  std::string operator()(const LookupError::RateLimited&) const { return "RateLimited"; }
  std::string operator()(const LookupError::TooLong&) const { return "TooLong"; }
  std::string operator()(const LookupError::Network& network) const {
    return fmt::format("Network({})", debug_quoted(network.detail));
  }
  std::string operator()(const LookupError::Http& http) const {
    return fmt::format("Http {{ status: {}, message: {} }}", http.status, debug_quoted(http.message));
  }
  std::string operator()(const LookupError::ServerBusy&) const { return "ServerBusy"; }
  std::string operator()(const LookupError::EmptyResponse&) const { return "EmptyResponse"; }
  std::string operator()(const LookupError::NotConfigured& not_configured) const {
    return fmt::format("NotConfigured({})", debug_quoted(not_configured.sentence));
  }
  std::string operator()(const LookupError::Cancelled&) const { return "Cancelled"; }
};

}  // namespace

std::string LookupError::debug_form() const {
  return std::visit(DebugForm{}, value_);
}

}  // namespace quarn::core
