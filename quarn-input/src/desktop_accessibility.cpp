#include "quarn/input/desktop_accessibility.hpp"

#include "quarn/base/log.hpp"

namespace quarn::input {

DesktopAccessibility::DesktopAccessibility(std::shared_ptr<AccessibilitySetting> setting)
    : setting_(std::move(setting)) {}

DesktopAccessibility::~DesktopAccessibility() {
  std::lock_guard lock(mutex_);
  put_back_locked();
}

void DesktopAccessibility::keep_on(bool on) {
  std::lock_guard lock(mutex_);
  if (!on) {
    put_back_locked();
    return;
  }
  if (found_ || !setting_) return;
  auto now = setting_->read();
  if (!now) {
    log::warn("desktop accessibility setting unreadable: " + now.error().display());
    return;
  }
  constexpr AccessibilityFlags kOn{.enabled = true, .screen_reader = true};
  if (*now == kOn) return;
  if (auto written = setting_->write(kOn); !written) {
    log::warn("desktop accessibility not switched on: " + written.error().display());
    return;
  }
  found_ = *now;
  if (!logged_) {
    logged_ = true;
    log::info(
        "desktop accessibility switched on, so that applications that publish their text only "
        "to assistive technologies publish it to Quarn; it is put back when Quarn quits");
  }
}

bool DesktopAccessibility::switched_on() const {
  std::lock_guard lock(mutex_);
  return found_.has_value();
}

void DesktopAccessibility::put_back_locked() {
  if (!found_) return;
  const AccessibilityFlags found = *found_;
  found_.reset();
  // Only what Quarn turned on goes off: a flag that was on before stays on,
  // and one switched off meanwhile stays off.
  auto now = setting_->read();
  if (!now) {
    log::warn("desktop accessibility not put back: " + now.error().display());
    return;
  }
  const AccessibilityFlags back{.enabled = found.enabled && now->enabled,
                                .screen_reader = found.screen_reader && now->screen_reader};
  if (back == *now) return;
  if (auto written = setting_->write(back); !written) {
    log::warn("desktop accessibility not put back: " + written.error().display());
  }
}

}  // namespace quarn::input
