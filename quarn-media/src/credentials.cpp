/*
 * Keeps the device token as one secret in a SecretStore, under a name made from the service host.
 * CredentialTokenStore converts between token text and stored bytes and turns platform errors into
 * TokenStoreError messages. A missing entry is a normal state here: read returns nothing and
 * delete_ succeeds.
 */
#include "quarn/media/credentials.hpp"

#include <fmt/format.h>

#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::media {
namespace {

// "<what> (<code>)", with the platform's message before the code when it
// gave one: "Credential Manager refused the device token (0x80070005)".
std::string failure_text(std::string_view what, const OsError& error) {
  if (!error.message().empty()) {
    return fmt::format("{}: {} ({})", what, error.message(), format_error_code(error.code()));
  }
  return fmt::format("{} ({})", what, format_error_code(error.code()));
}

}  // namespace

std::string credential_target(std::string_view service_host) {
  return std::string(service_host) + "/device";
}

CredentialTokenStore::CredentialTokenStore(std::shared_ptr<SecretStore> store, std::string target)
    : store_(std::move(store)), target_(std::move(target)) {}

// Failures come back as no token; those other than a missing entry are logged first.
std::optional<std::string> CredentialTokenStore::read() {
  auto secret = store_->read(target_);
  if (!secret) {
    if (secret.error().code() != os_codes::kNotFound) {
      log::warn(fmt::format("reading the device token from {} failed", store_->display_name()),
                {{"code", format_error_code(secret.error().code())}});
    }
    return std::nullopt;
  }
  std::string token(secret->begin(), secret->end());
  // An empty secret or one that is not valid UTF-8 is treated as if no token were stored.
  if (token.empty() || !text::is_valid_utf8(token)) return std::nullopt;
  return token;
}

Result<void, core::TokenStoreError> CredentialTokenStore::write(std::string_view token) {
  // Counts bytes, not characters, and runs before the store is touched, so a refused token leaves
  // the stored one in place. Exactly kMaxTokenBytes is accepted.
  if (token.size() > kMaxTokenBytes) {
    return fail(core::TokenStoreError(fmt::format("the device token is longer than {}'s {} bytes",
                                                  store_->display_name(), kMaxTokenBytes)));
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(token.data());
  auto written = store_->write(target_, std::span(bytes, token.size()));
  if (!written) {
    return fail(core::TokenStoreError(failure_text(
        fmt::format("{} refused the device token", store_->display_name()), written.error())));
  }
  return {};
}

Result<void, core::TokenStoreError> CredentialTokenStore::delete_() {
  auto erased = store_->erase(target_);
  // Deleting twice is harmless, since an entry already gone counts as deleted.
  if (!erased && erased.error().code() != os_codes::kNotFound) {
    return fail(core::TokenStoreError(
        failure_text(fmt::format("{} could not delete the device token", store_->display_name()),
                     erased.error())));
  }
  return {};
}

}  // namespace quarn::media
