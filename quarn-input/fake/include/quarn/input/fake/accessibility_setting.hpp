#pragma once
// The desktop's accessibility setting in memory, with the writes it took and
// failures to script.

#include <mutex>
#include <optional>
#include <vector>

#include "quarn/input/desktop_accessibility.hpp"

namespace quarn::input::fake {

class FakeAccessibilitySetting final : public AccessibilitySetting {
 public:
  explicit FakeAccessibilitySetting(AccessibilityFlags flags = {}) : flags_(flags) {}

  // What another program (a screen reader, the desktop's settings) sets.
  void set(AccessibilityFlags flags);
  AccessibilityFlags flags() const;
  std::vector<AccessibilityFlags> writes() const;
  void fail_reads(bool fail);
  void fail_writes(bool fail);

  Result<AccessibilityFlags, OsError> read() override;
  Result<void, OsError> write(const AccessibilityFlags& flags) override;

 private:
  mutable std::mutex mutex_;
  AccessibilityFlags flags_;
  std::vector<AccessibilityFlags> writes_;
  bool fail_reads_ = false;
  bool fail_writes_ = false;
};

}  // namespace quarn::input::fake
