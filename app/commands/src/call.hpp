#pragma once
// One command being run: the shared state, the invocation and its arguments,
// and the bodies of the 45 commands, grouped by the page they serve.
// Synchronous bodies run on the UI thread inside the dispatcher and answer
// before they return; asynchronous ones own the invocation in a task on the
// runtime and answer from there.

#include <memory>
#include <string_view>

#include "arguments.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/task.hpp"
#include "quarn/shell/shell.hpp"

namespace quarn::app {

struct Call {
  const std::shared_ptr<AppState>& shared;
  AppState& state;
  shell::Invocation& invocation;

  Arguments args() const { return Arguments(invocation.command, invocation.args); }
  void answer_null() { invocation.responder.answer("null"); }
  void answer(std::string_view json_text) { invocation.responder.answer(json_text); }
  void reject(std::string_view text) { invocation.responder.reject(text); }
};

using SyncBody = void (*)(Call& call);
using AsyncBody = Task<void> (*)(std::shared_ptr<AppState> state, shell::Invocation invocation);

// Panel page (panel_commands.cpp).
void panel_pin(Call& call);
void panel_ask(Call& call);
void panel_save(Call& call);
void panel_save_term(Call& call);
void panel_copy(Call& call);
void panel_copy_explanation(Call& call);
void panel_speak(Call& call);
void panel_retry(Call& call);
void panel_flip_language(Call& call);
void panel_close(Call& call);
void panel_escape(Call& call);
void panel_drag_start(Call& call);
void panel_open_drawer(Call& call);
void panel_close_drawer(Call& call);
void panel_retry_explain(Call& call);
void panel_regenerate_explanation(Call& call);
void panel_toggle_original(Call& call);
void panel_explain_sentence(Call& call);
void panel_error_action(Call& call);
void panel_content_size(Call& call);

// Toast, overlay and screen-translation pages; every page (page_commands.cpp).
void toast_content_size(Call& call);
void toast_shown(Call& call);
void overlay_complete(Call& call);
void overlay_cancel(Call& call);
void screen_copy(Call& call);
void screen_close(Call& call);
void ui_ready(Call& call);
void open_url(Call& call);

// Settings and onboarding pages (settings_commands.cpp).
void settings_get(Call& call);
void settings_set(Call& call);
void settings_record_hotkey(Call& call);
void settings_hotkey_recording(Call& call);
void settings_clear_history(Call& call);
Task<void> settings_add_excluded_app(std::shared_ptr<AppState> state, shell::Invocation invocation);
void settings_open_ocr_languages(Call& call);
void onboarding_state(Call& call);
void onboarding_complete(Call& call);

// Account (account_commands.cpp).
void account_sign_in(Call& call);
void account_cancel_sign_in(Call& call);
Task<void> account_sign_out(std::shared_ptr<AppState> state, shell::Invocation invocation);

// Notebook page (notebook_commands.cpp).
Task<void> notebook_list(std::shared_ptr<AppState> state, shell::Invocation invocation);
void notebook_delete(Call& call);
void notebook_update_note(Call& call);
void notebook_speak(Call& call);
Task<void> notebook_export(std::shared_ptr<AppState> state, shell::Invocation invocation);

// Shared steps.
// Starts the browser sign-in when the program has an account driver.
void spawn_sign_in(AppState& state);
// "notebook:changed" to the notebook page.
void emit_notebook_changed(AppState& state);
// The time to stamp a notebook edit with.
std::int64_t edit_time(AppState& state);
// Nudges sync after a notebook change, when signed in.
void nudge_sync(AppState& state);

}  // namespace quarn::app
