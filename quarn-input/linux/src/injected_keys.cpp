#include "injected_keys.hpp"

namespace quarn::input::linux_backend {

InjectedKeys& InjectedKeys::instance() {
  static InjectedKeys keys;
  return keys;
}

void InjectedKeys::expect(std::uint8_t keycode, bool press) {
  std::lock_guard lock(mutex_);
  pending_.push_back({keycode, press, std::chrono::steady_clock::now() + std::chrono::seconds(1)});
}

bool InjectedKeys::take(std::uint8_t keycode, bool press) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  while (!pending_.empty() && pending_.front().expires < now) pending_.pop_front();
  if (pending_.empty() || pending_.front().keycode != keycode || pending_.front().press != press) {
    return false;
  }
  pending_.pop_front();
  return true;
}

}  // namespace quarn::input::linux_backend
