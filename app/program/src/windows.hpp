#pragma once
// The set-up hook and the program's windows.
//
// Set-up builds and registers the state, creates the panel, toast and
// overlay windows hidden (they live until the process ends), records their
// desktop ids, creates the tray, subscribes to deep links, hands the launch's
// arguments to the link handler, and then starts the smoke test
// ("--smoke-test") or, on a first run not started at login ("--autostart"),
// opens the onboarding window.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/shell/shell.hpp"
#include "start_failure.hpp"

namespace quarn::app {

class App;
struct AppState;

// The creation options of a window by label: the table of the program's six
// windows ("panel", "toast", "overlay", "notebook", "settings", "onboarding").
// Any other label gets the onboarding window's.
shell::WindowOptions window_options(std::string_view label);

// The set-up hook.
Result<void, StartFailure> setup_app(App& app);

// The set-up hook as the shell takes it. The shell's error carries only the
// text; the whole failure (its file, what to do) is kept in `failure`.
shell::SetupHook setup_hook(App& app, std::optional<StartFailure>* failure = nullptr);

// Un-minimises, shows and focuses the window when it exists (the first
// failure is returned); otherwise creates "notebook", "settings" or (for any
// other label) the onboarding window, shown, focused and centred.
Result<void, shell::ShellError> open_secondary_window(App& app, const std::string& label);

}  // namespace quarn::app
