#include "quarn/app/program/app.hpp"

#include <algorithm>

namespace quarn::app {

bool Launch::has_flag(std::string_view flag) const {
  return args.size() > 1 && std::find(args.begin() + 1, args.end(), flag) != args.end();
}

App::App(shell::Shell& shell, Runtime& runtime, Launch launch, ProgramParts parts,
         std::filesystem::path log_dir)
    : shell_(shell),
      runtime_(runtime),
      launch_(std::move(launch)),
      parts_(std::move(parts)),
      log_dir_(std::move(log_dir)) {}

std::shared_ptr<AppState> App::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void App::register_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(state_mutex_);
  if (!state_) state_ = std::move(state);
}

}  // namespace quarn::app
