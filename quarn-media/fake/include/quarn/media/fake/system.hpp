#pragma once
// A launcher that records what it was asked to open, and scriptable system
// facts (display languages, compute devices, the program's file).

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/media/system.hpp"

namespace quarn::media::fake {

class FakeLauncher final : public UrlLauncher {
 public:
  std::optional<SystemError> failure;

  std::vector<std::string> launched() const {
    std::lock_guard lock(mutex_);
    return launched_;
  }

  Result<void, SystemError> launch(std::string_view address) override {
    std::lock_guard lock(mutex_);
    if (failure) return fail(*failure);
    launched_.emplace_back(address);
    return {};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> launched_;
};

class FakeSystemInfo final : public SystemInfo {
 public:
  std::vector<std::string> ui_languages = {"en-US"};
  ComputeInventory inventory;
  std::optional<std::string> executable;

  std::vector<std::string> preferred_ui_languages() override { return ui_languages; }
  ComputeInventory compute_inventory() override { return inventory; }
  std::optional<std::string> executable_path() override { return executable; }
};

}  // namespace quarn::media::fake
