#pragma once
// A token store in memory for the tests of every component that reads or
// writes the device token.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quarn/core/token_store.hpp"

namespace quarn::core::testing {

// Holds one token; safe to share between threads, and it never blocks.
class MemoryTokenStore final : public TokenStore {
 public:
  MemoryTokenStore() = default;
  explicit MemoryTokenStore(std::string token) : token_(std::move(token)) {}

  std::optional<std::string> read() override {
    std::lock_guard lock(mutex_);
    if (!token_ || token_->empty()) return std::nullopt;
    return token_;
  }
  Result<void, TokenStoreError> write(std::string_view token) override {
    std::lock_guard lock(mutex_);
    token_ = std::string(token);
    return {};
  }
  Result<void, TokenStoreError> delete_() override {
    std::lock_guard lock(mutex_);
    token_.reset();
    return {};
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> token_;
};

}  // namespace quarn::core::testing
