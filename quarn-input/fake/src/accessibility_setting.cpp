#include "quarn/input/fake/accessibility_setting.hpp"

namespace quarn::input::fake {

void FakeAccessibilitySetting::set(AccessibilityFlags flags) {
  std::lock_guard lock(mutex_);
  flags_ = flags;
}

AccessibilityFlags FakeAccessibilitySetting::flags() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

std::vector<AccessibilityFlags> FakeAccessibilitySetting::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

void FakeAccessibilitySetting::fail_reads(bool fail) {
  std::lock_guard lock(mutex_);
  fail_reads_ = fail;
}

void FakeAccessibilitySetting::fail_writes(bool fail) {
  std::lock_guard lock(mutex_);
  fail_writes_ = fail;
}

Result<AccessibilityFlags, OsError> FakeAccessibilitySetting::read() {
  std::lock_guard lock(mutex_);
  if (fail_reads_) return fail(OsError::unexpected("the accessibility bus does not answer"));
  return flags_;
}

Result<void, OsError> FakeAccessibilitySetting::write(const AccessibilityFlags& flags) {
  std::lock_guard lock(mutex_);
  if (fail_writes_) return fail(OsError::unexpected("the setting is read-only"));
  writes_.push_back(flags);
  flags_ = flags;
  return {};
}

}  // namespace quarn::input::fake
