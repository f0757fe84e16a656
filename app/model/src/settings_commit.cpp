#include "quarn/app/model/settings_commit.hpp"

#include <mutex>

#include "quarn/app/model/flow.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/log.hpp"
#include "quarn/store/settings.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app {

namespace {

Result<void, std::string> save(store::Store& store, const core::Settings& settings) {
  auto saved = store::SettingsTable(store).save_settings(settings);
  if (!saved) return fail(saved.error().display());
  return {};
}

}  // namespace

Result<SettingsChange, std::string> commit_settings(AppState& state, const SettingsEdit& edit) {
  SettingsChange change;
  {
    std::lock_guard commit(state.settings_commit_lock);
    change.previous = current_settings(state);
    auto edited = edit(change.previous);
    if (!edited) return fail(std::move(edited.error()));
    change.current = std::move(*edited);
    if (auto saved = save(*state.store, change.current); !saved) return fail(saved.error());
    std::unique_lock write(state.settings_lock);
    state.settings = change.current;
  }
  state.flow->apply_settings(change.previous);
  return change;
}

bool commit_pause(AppState& state, bool paused, std::int64_t until) {
  auto committed = commit_settings(state, [&](const core::Settings& current) {
    core::Settings next = current;
    next.paused_until = paused ? std::optional<std::int64_t>(until) : std::nullopt;
    return Result<core::Settings, std::string>(std::move(next));
  });
  if (!committed) {
    log::warn("couldn't save the pause", {{"error", committed.error()}});
    return false;
  }
  return true;
}

}  // namespace quarn::app
