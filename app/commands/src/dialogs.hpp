#pragma once
// The shell's file dialogs, awaited from a task: the dialog is shown on the
// UI thread and the task waits, so neither the UI thread nor a worker blocks
// while the user chooses.

#include <filesystem>
#include <optional>

#include "quarn/base/task.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

// The chosen file, or none when the user cancelled; nothing at all when the
// dialog went away without an answer. The dialog is copied before the
// first suspension; the caller keeps it alive until the await ends.
using DialogAnswer = std::optional<std::optional<std::filesystem::path>>;

Task<DialogAnswer> choose_file_to_open(shell::Shell& shell, const shell::OpenFileDialog& dialog);
Task<DialogAnswer> choose_file_to_save(shell::Shell& shell, const shell::SaveFileDialog& dialog);

}  // namespace quarn::app
