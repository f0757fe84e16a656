#pragma once
// The desktop's accessibility setting: the switch by which the desktop tells
// applications that an assistive technology is running (on this machine
// org.a11y.Status on the session bus). Some toolkits (Qt, Chromium) publish
// their accessible tree, and so their text, only while it is on; Quarn reads
// that tree, so while reading under the pointer is on it keeps the setting
// on, and puts back what it found when it no longer needs it or quits.

#include <memory>
#include <mutex>
#include <optional>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"

namespace quarn::input {

struct AccessibilityFlags {
  bool enabled = false;        // accessibility is on for the desktop (IsEnabled)
  bool screen_reader = false;  // a screen reader runs (ScreenReaderEnabled)
  bool operator==(const AccessibilityFlags&) const = default;
};

// The setting as a platform keeps it. Blocking calls; any thread.
class AccessibilitySetting {
 public:
  virtual ~AccessibilitySetting() = default;
  virtual Result<AccessibilityFlags, OsError> read() = 0;
  virtual Result<void, OsError> write(const AccessibilityFlags& flags) = 0;
};

// Keeps the setting on while Quarn needs it. Switching on remembers what was
// there; putting back turns off again the flags that Quarn turned on (a flag
// that was on before stays on). The first switch of a run is logged
// ("desktop accessibility switched on ..."); failures are logged as
// warnings. The destructor puts back. Thread-safe.
class DesktopAccessibility {
 public:
  explicit DesktopAccessibility(std::shared_ptr<AccessibilitySetting> setting);
  ~DesktopAccessibility();
  DesktopAccessibility(const DesktopAccessibility&) = delete;
  DesktopAccessibility& operator=(const DesktopAccessibility&) = delete;

  // On: switch the setting on when it is off. Off: put back what was there.
  void keep_on(bool on);
  // Whether the setting is on because of Quarn.
  bool switched_on() const;

 private:
  void put_back_locked();

  std::shared_ptr<AccessibilitySetting> setting_;
  mutable std::mutex mutex_;
  std::optional<AccessibilityFlags> found_;  // what was there, while Quarn changed it
  bool logged_ = false;
};

}  // namespace quarn::input
