#pragma once
// The device-token store over the system's secret store: one secret of the
// current user under a fixed target name (the service's host and "/device"),
// holding the token's UTF-8 bytes. No cache: every read asks the system.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/core/token_store.hpp"

namespace quarn::media {

// The system's store of per-user secrets. "Nothing stored" is the error code
// `os_codes::kNotFound`, from reading and from erasing alike.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // How texts name the store: "Credential Manager".
  virtual std::string display_name() const = 0;
  virtual Result<std::vector<std::uint8_t>, OsError> read(std::string_view target) = 0;
  // Stores or replaces the secret of the target.
  virtual Result<void, OsError> write(std::string_view target,
                                      std::span<const std::uint8_t> secret) = 0;
  virtual Result<void, OsError> erase(std::string_view target) = 0;
};

// The most bytes a stored token may have.
inline constexpr std::size_t kMaxTokenBytes = 2560;

// The target name of the device token for the service's host.
std::string credential_target(std::string_view service_host);

class CredentialTokenStore final : public core::TokenStore {
 public:
  CredentialTokenStore(std::shared_ptr<SecretStore> store, std::string target);

  const std::string& target() const { return target_; }

  // None when nothing is stored, the stored bytes are empty or not UTF-8, or
  // reading fails (logged as a warning unless nothing is stored).
  std::optional<std::string> read() override;
  // Refuses a token of more than kMaxTokenBytes before the store is asked.
  Result<void, core::TokenStoreError> write(std::string_view token) override;
  // Removing a token that is not there succeeds.
  Result<void, core::TokenStoreError> delete_() override;
  // The secret store's name: "the keyring", "Credential Manager".
  std::string display_name() const override { return store_->display_name(); }

 private:
  std::shared_ptr<SecretStore> store_;
  std::string target_;
};

}  // namespace quarn::media
