#pragma once
// The pages' command handler the program registers until the full set of
// commands is built: it answers "ui_ready" (the page's label goes into the
// state's ready pages) and leaves every other name to the shell, which
// rejects it as not found.

#include "quarn/shell/shell.hpp"

namespace quarn::app {

class App;

shell::CommandHandler make_page_ready_commands(App& app);

}  // namespace quarn::app
