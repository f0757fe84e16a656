#pragma once
// The device token in the desktop's keyring through the Secret Service
// (libsecret): one item per target, encrypted by the keyring. There is no
// file fallback: without a running Secret Service the store is unavailable.

#include <memory>

#include "quarn/base/error.hpp"
#include "quarn/media/credentials.hpp"

namespace quarn::media::linux_ {

// The keyring of the session's Secret Service, or an error that says why
// there is none (no session bus, no service on it). Never starts a bus or a
// service itself.
Result<std::shared_ptr<SecretStore>, OsError> open_secret_store();

}  // namespace quarn::media::linux_
