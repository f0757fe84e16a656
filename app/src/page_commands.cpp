/*
 * Answers the ui_ready command by recording the calling window's label in the app state, and
 * returns false for every other command.
 */
#include "quarn/app/page_commands.hpp"

#include "quarn/app/app.hpp"
#include "quarn/app/state.hpp"

namespace quarn::app {

shell::CommandHandler make_page_ready_commands(App& app) {
  return [&app](shell::Invocation& invocation) {
    if (invocation.command != "ui_ready") return false;
    auto state = app.state();
    if (!state) {
      // The page tries again a little later.
      invocation.responder.reject("Quarn is still starting");
      return true;
    }
    // Recorded before the answer goes out, so the state already knows the page when it hears back.
    state->ready_pages.insert(invocation.window_label);
    invocation.responder.answer("null");
    return true;
  };
}

}  // namespace quarn::app
