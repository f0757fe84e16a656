#include "quarn/base/call_gate.hpp"

#include <utility>

namespace quarn {

CallGate::Pass::Pass(Pass&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}

CallGate::Pass& CallGate::Pass::operator=(Pass&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->leave();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

CallGate::Pass::~Pass() {
  if (gate_) gate_->leave();
}

CallGate::Pass CallGate::enter() {
  std::lock_guard lock(mutex_);
  if (closed_) return Pass();
  ++inside_;
  return Pass(this);
}

void CallGate::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  left_.wait(lock, [this] { return inside_ == 0; });
}

void CallGate::leave() {
  // Notified under the lock: the closer may free the gate as soon as it holds
  // the lock again, so nothing here may touch the gate after the unlock.
  std::lock_guard lock(mutex_);
  if (--inside_ == 0 && closed_) left_.notify_all();
}

}  // namespace quarn
