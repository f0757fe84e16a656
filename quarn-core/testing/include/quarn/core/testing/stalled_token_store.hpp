#pragma once
// A token store in memory whose calls can be made to hang, as a keyring that
// waits for a password prompt nobody can answer: while it is held, every
// call blocks until `release`. It records what it was asked.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/token_store.hpp"

namespace quarn::core::testing {

class StalledTokenStore final : public TokenStore {
 public:
  StalledTokenStore() = default;
  explicit StalledTokenStore(std::string token) : token_(std::move(token)) {}

  // Calls from now on block until `release`.
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  // Blocked calls, and later ones, go on.
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    changed_.notify_all();
  }
  // Waits until `count` calls are blocked; false after `limit`.
  bool wait_for_blocked(std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return blocked_ >= count; });
  }
  // "read", "write <token>" and "delete", in the order they were asked.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<std::string> stored() const {
    std::lock_guard lock(mutex_);
    return token_;
  }

  std::optional<std::string> read() override {
    std::unique_lock lock(mutex_);
    enter(lock, "read");
    if (!token_ || token_->empty()) return std::nullopt;
    return token_;
  }
  Result<void, TokenStoreError> write(std::string_view token) override {
    std::unique_lock lock(mutex_);
    enter(lock, "write " + std::string(token));
    token_ = std::string(token);
    return {};
  }
  Result<void, TokenStoreError> delete_() override {
    std::unique_lock lock(mutex_);
    enter(lock, "delete");
    token_.reset();
    return {};
  }

 private:
  void enter(std::unique_lock<std::mutex>& lock, std::string call) {
    calls_.push_back(std::move(call));
    ++blocked_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !held_; });
    --blocked_;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::string> token_;
  std::vector<std::string> calls_;
  std::size_t blocked_ = 0;
  bool held_ = false;
};

}  // namespace quarn::core::testing
