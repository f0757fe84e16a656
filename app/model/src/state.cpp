#include "quarn/app/model/state.hpp"

namespace quarn::app {

void ReadyPages::insert(const std::string& label) {
  std::lock_guard lock(mutex_);
  labels_.insert(label);
}

bool ReadyPages::contains(const std::string& label) const {
  std::lock_guard lock(mutex_);
  return labels_.contains(label);
}

std::set<std::string> ReadyPages::snapshot() const {
  std::lock_guard lock(mutex_);
  return labels_;
}

core::Settings current_settings(const AppState& state) {
  std::shared_lock lock(state.settings_lock);
  return state.settings;
}

}  // namespace quarn::app
