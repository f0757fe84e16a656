#include "quarn/app/commands/commands.hpp"

#include <array>

#include "call.hpp"
#include "quarn/base/runtime.hpp"

namespace quarn::app {

namespace {

struct Command {
  std::string_view name;
  SyncBody run = nullptr;        // runs inside the dispatcher
  AsyncBody run_task = nullptr;  // owns the invocation in a task
};

constexpr Command sync(std::string_view name, SyncBody body) {
  return Command{name, body, nullptr};
}
constexpr Command async(std::string_view name, AsyncBody body) {
  return Command{name, nullptr, body};
}

constexpr std::array kCommands = {
    // Panel page.
    sync("panel_pin", panel_pin),
    sync("panel_ask", panel_ask),
    sync("panel_save", panel_save),
    sync("panel_save_term", panel_save_term),
    sync("panel_copy", panel_copy),
    sync("panel_copy_explanation", panel_copy_explanation),
    sync("panel_speak", panel_speak),
    sync("panel_retry", panel_retry),
    sync("panel_flip_language", panel_flip_language),
    sync("panel_close", panel_close),
    sync("panel_escape", panel_escape),
    sync("panel_drag_start", panel_drag_start),
    sync("panel_open_drawer", panel_open_drawer),
    sync("panel_close_drawer", panel_close_drawer),
    sync("panel_retry_explain", panel_retry_explain),
    sync("panel_regenerate_explanation", panel_regenerate_explanation),
    sync("panel_toggle_original", panel_toggle_original),
    sync("panel_explain_sentence", panel_explain_sentence),
    sync("panel_error_action", panel_error_action),
    sync("panel_content_size", panel_content_size),
    // Toast, overlay and screen-translation pages.
    sync("toast_content_size", toast_content_size),
    sync("toast_shown", toast_shown),
    sync("overlay_complete", overlay_complete),
    sync("overlay_cancel", overlay_cancel),
    sync("screen_copy", screen_copy),
    sync("screen_close", screen_close),
    // Settings and onboarding pages.
    sync("settings_get", settings_get),
    sync("settings_set", settings_set),
    sync("settings_record_hotkey", settings_record_hotkey),
    sync("settings_hotkey_recording", settings_hotkey_recording),
    sync("settings_clear_history", settings_clear_history),
    async("settings_add_excluded_app", settings_add_excluded_app),
    sync("settings_open_ocr_languages", settings_open_ocr_languages),
    sync("onboarding_state", onboarding_state),
    sync("onboarding_complete", onboarding_complete),
    sync("account_sign_in", account_sign_in),
    sync("account_cancel_sign_in", account_cancel_sign_in),
    async("account_sign_out", account_sign_out),
    // Notebook page.
    async("notebook_list", notebook_list),
    sync("notebook_delete", notebook_delete),
    sync("notebook_update_note", notebook_update_note),
    sync("notebook_speak", notebook_speak),
    async("notebook_export", notebook_export),
    // Every page.
    sync("ui_ready", ui_ready),
    sync("open_url", open_url),
};

static_assert(kCommands.size() == 45);

constexpr std::size_t kLongestName = 28;

constexpr std::array<std::string_view, kCommands.size()> names_of_commands() {
  std::array<std::string_view, kCommands.size()> names{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) names[i] = kCommands[i].name;
  return names;
}

constexpr auto kNames = names_of_commands();

// The commands grouped by the length of their names, so that a lookup
// compares only the few names of the invoked name's length.
struct ByLength {
  std::array<std::array<const Command*, kCommands.size()>, kLongestName + 1> commands{};
  std::array<std::size_t, kLongestName + 1> counts{};
};

constexpr ByLength group_by_length() {
  ByLength groups{};
  for (const Command& command : kCommands) {
    const std::size_t length = command.name.size();
    groups.commands[length][groups.counts[length]++] = &command;
  }
  return groups;
}

constexpr ByLength kByLength = group_by_length();

const Command* find_command(std::string_view name) {
  if (name.size() > kLongestName) return nullptr;
  const std::size_t length = name.size();
  for (std::size_t i = 0; i < kByLength.counts[length]; ++i) {
    const Command* command = kByLength.commands[length][i];
    if (command->name == name) return command;
  }
  return nullptr;
}

}  // namespace

std::span<const std::string_view> command_names() {
  return kNames;
}

bool dispatch_ipc_command(const std::shared_ptr<AppState>& state, shell::Invocation& invocation) {
  const Command* command = find_command(invocation.command);
  if (!command) return false;
  if (!state) {
    invocation.responder.reject(kStateMissing);
    return true;
  }
  if (command->run) {
    Call call{state, *state, invocation};
    command->run(call);
    // A body that forgot to answer must not leave the page waiting; the
    // responder's own drop answer covers it, this keeps it on this thread.
    if (invocation.responder.pending()) invocation.responder.reject(shell::kDroppedUnanswered);
    return true;
  }
  state->runtime->spawn(command->run_task(state, std::move(invocation)));
  return true;
}

shell::CommandHandler make_command_handler(std::shared_ptr<AppState> state) {
  return [state = std::move(state)](shell::Invocation& invocation) {
    return dispatch_ipc_command(state, invocation);
  };
}

}  // namespace quarn::app
