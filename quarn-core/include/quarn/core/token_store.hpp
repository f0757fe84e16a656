#pragma once
// The store of the one device token that authorises the service's requests.
// The account client reads, writes and deletes it; the lookup client only
// reads it, before every request. The platform layer implements it over the
// system's credential store; tests use quarn-core-testing's MemoryTokenStore.
//
// Thread rule: every operation may block (a credential store can answer
// through another process, or wait for a prompt), so the program calls them
// through `TokenCalls` (token_calls.hpp): on the runtime's blocking pool and
// with a time-out. Implementations are safe to share between threads.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/base/error.hpp"

namespace quarn::core {

// A refusal of the credential store, with its text for the log and the user.
class TokenStoreError {
 public:
  explicit TokenStoreError(std::string text) : text_(std::move(text)) {}
  const std::string& display() const { return text_; }
  bool operator==(const TokenStoreError&) const = default;

 private:
  std::string text_;
};

class TokenStore {
 public:
  virtual ~TokenStore() = default;

  // The stored token; none when nothing is stored, the stored value is empty
  // or not valid UTF-8, or reading fails (the implementation logs that).
  virtual std::optional<std::string> read() = 0;
  // Stores the token, replacing any earlier one.
  virtual Result<void, TokenStoreError> write(std::string_view token) = 0;
  // Removes the token; removing a token that is not there succeeds.
  virtual Result<void, TokenStoreError> delete_() = 0;
  // How texts name the store: "the keyring", "Credential Manager".
  virtual std::string display_name() const { return "the keyring"; }
};

}  // namespace quarn::core
