#pragma once
// The device token in the desktop's keyring through the Secret Service
// (libsecret): one item per target, encrypted by the keyring. There is no
// file fallback: without a running Secret Service the store is unavailable.

#include <chrono>
#include <memory>

#include "quarn/base/error.hpp"
#include "quarn/core/token_calls.hpp"
#include "quarn/media/credentials.hpp"

namespace quarn::media::linux_ {

// How long one call of the Secret Service may take before it is cancelled:
// a little longer than the program waits for it (core::kTokenCallTimeout),
// so that the program gives up first and a call that hangs (a prompt nobody
// answers) still returns and frees its thread.
inline constexpr std::chrono::milliseconds kSecretCallLimit =
    std::chrono::duration_cast<std::chrono::milliseconds>(core::kTokenCallTimeout) +
    std::chrono::seconds(5);

// The keyring of the session's Secret Service, or an error that says why
// there is none (no session bus, no service on it). Never starts a bus or a
// service itself. Opening and every later call are cancelled after `limit`.
Result<std::shared_ptr<SecretStore>, OsError> open_secret_store(
    std::chrono::milliseconds limit = kSecretCallLimit);

}  // namespace quarn::media::linux_
