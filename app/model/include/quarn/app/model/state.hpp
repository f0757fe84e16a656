#pragma once
// The one object every handler of the running program reaches: page commands,
// window and tray handlers, the input dispatcher and every background task.
// Built once at start-up, shared by reference counting, never torn down.
//
// Threads. Members that never change after start (shell, runtime, platform,
// ui_languages, platform_words, store, engine, account, flow) are read
// without a lock. Every
// mutable member has its own lock, held only for short sections and never
// across a window operation, a store call or a network request; no code holds
// two of them at once. The panel, overlay, toast and screen-translation states
// belong to the flow (flow.hpp) and are reached through its operations.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "quarn/base/runtime.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/media/words.hpp"

namespace quarn::shell {
class Shell;
}
namespace quarn::store {
class Store;
}
namespace quarn::lookup {
class LookupEngine;
}

namespace quarn::app {

class Flow;            // flow.hpp: the trigger, capture and panel flow
struct PlatformLayer;  // platform.hpp: the platform services started at start-up
class AccountDriver;   // account.hpp: sign-in, the account view and sync

// One shortcut's registration, as the settings view shows it.
struct HotkeyStatus {
  std::string chord;
  bool registered = false;
  std::optional<std::string> error;
  bool operator==(const HotkeyStatus&) const = default;
};
struct HotkeyStatuses {
  HotkeyStatus selection;
  HotkeyStatus area;
  HotkeyStatus screen;
  HotkeyStatus save;
  bool operator==(const HotkeyStatuses&) const = default;
};

// The labels of the pages that reported ready, shared with the smoke test.
class ReadyPages {
 public:
  void insert(const std::string& label);
  bool contains(const std::string& label) const;
  std::set<std::string> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string> labels_;
};

struct AppState : std::enable_shared_from_this<AppState> {
  shell::Shell* shell = nullptr;  // the application handle; outlives the state
  Runtime* runtime = nullptr;     // the async runtime; outlives the state
  std::shared_ptr<PlatformLayer> platform;
  std::vector<std::string> ui_languages;  // preferred UI languages, most preferred first
  media::PlatformWords platform_words;    // the platform's words in the pages' texts
  std::shared_ptr<store::Store> store;
  std::shared_ptr<lookup::LookupEngine> engine;
  std::shared_ptr<AccountDriver> account;  // absent only in an internal build
  std::shared_ptr<Flow> flow;

  mutable std::shared_mutex settings_lock;
  core::Settings settings;  // under settings_lock
  // Held by commit_settings (settings_commit.hpp) from reading the current
  // settings to replacing them, so that two changes never lose each other;
  // never while the settings are applied or events are sent.
  std::mutex settings_commit_lock;
  // A page set launchAtLogin in this run; finishing the onboarding keeps it.
  std::atomic<bool> launch_at_login_chosen{false};

  mutable std::mutex hotkeys_lock;
  std::optional<HotkeyStatuses> hotkeys;  // under hotkeys_lock

  std::atomic<std::uint64_t> generation{0};           // the lookup generation counter
  std::atomic<std::uint64_t> copy_generation{0};      // taken under the panel lock
  std::atomic<std::uint64_t> last_foreign_window{0};  // a native window id; 0 for none
  // Whether the panel's window has the keyboard focus, as its toolkit says:
  // then its page gets the keys, Escape included.
  std::atomic<bool> panel_has_keyboard{false};
  // The end of the pause a pause-end task waits for; 0 for none.
  std::atomic<std::int64_t> pause_end_due{0};

  ReadyPages ready_pages;
};

// A copy of the current settings, taken under the read lock.
core::Settings current_settings(const AppState& state);

}  // namespace quarn::app
