#pragma once
// The page commands: the one handler the shell hands every invoke from a
// page to. It knows exactly the 45 command names below, compared as whole
// names byte for byte; for any other name it returns false and the shell
// answers its "Command {} not found". Every command it takes is answered
// exactly once: null, one JSON document, or a rejection with one text.
//
// Most commands run on the UI thread inside the handler and answer before it
// returns; notebook_list, notebook_export, settings_add_excluded_app and
// account_sign_out answer later from a task on the runtime; panel_speak and
// notebook_speak answer at once and speak from a blocking job.

#include <memory>
#include <span>
#include <string_view>

#include "quarn/app/model/state.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

// The rejection of every command while the program has no state to run it on.
inline constexpr std::string_view kStateMissing = "Quarn isn't ready for that yet";

// The 45 command names.
std::span<const std::string_view> command_names();

// Runs one invoke. True when the name is one of the commands (the invocation
// is then answered, or owned by a task that answers it); false, untouched,
// otherwise.
bool dispatch_ipc_command(const std::shared_ptr<AppState>& state, shell::Invocation& invocation);

// The handler start-up installs with Shell::set_command_handler.
shell::CommandHandler make_command_handler(std::shared_ptr<AppState> state);

}  // namespace quarn::app
