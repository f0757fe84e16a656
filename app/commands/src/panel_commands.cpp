// The commands of the panel page. They act on the shown panel through the
// flow, which renders it again; while the panel is hidden they do nothing
// and still answer null. None rejects once its arguments are read.

#include <cmath>

#include <fmt/format.h>

#include "call.hpp"
#include "page_numbers.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/url.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/store/notebook.hpp"

namespace quarn::app {

namespace {

void copy_to_clipboard(Call& call, const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  // The outcome of the write is not the page's concern; "Copied" shows anyway.
  (void)call.state.shell->write_clipboard_text(*text);
  call.state.flow->mark_copied();
}

}  // namespace

void panel_pin(Call& call) {
  auto pinned = call.args().flag("pinned");
  if (!pinned) return call.reject(pinned.error());
  call.state.flow->pin_panel(*pinned);
  call.answer_null();
}

void panel_ask(Call& call) {
  auto question = call.args().text("question");
  if (!question) return call.reject(question.error());
  const std::string_view trimmed = text::trim(*question);
  if (!trimmed.empty() && text::count_utf16_units(trimmed) <= core::AskPart::kQuestionLimit) {
    call.state.flow->ask_follow_up(std::string(trimmed));
  }
  call.answer_null();
}

void panel_save(Call& call) {
  call.state.flow->save_current_term();
  call.answer_null();
}

void panel_save_term(Call& call) {
  auto term = call.args().text("term");
  if (!term) return call.reject(term.error());
  AppState& state = call.state;
  if (std::optional<KeyTermToSave> found = state.flow->key_term_to_save(*term)) {
    store::Notebook notebook(*state.store);
    auto saved = notebook.save_term(found->term, found->source_language, found->target_language,
                                    found->looked_up_text, found->source, edit_time(state));
    if (saved) {
      state.flow->mark_term_saved(found->generation, *term);
      emit_notebook_changed(state);
      nudge_sync(state);
    } else {
      log::warn(fmt::format("save term failed: {}", saved.error().display()));
      state.flow->show_save_failure(found->generation, store::save_failure_text(saved.error()));
    }
  }
  call.answer_null();
}

void panel_copy(Call& call) {
  copy_to_clipboard(call, call.state.flow->panel_copy_text());
  call.answer_null();
}

void panel_copy_explanation(Call& call) {
  copy_to_clipboard(call, call.state.flow->explanation_copy_text());
  call.answer_null();
}

void panel_speak(Call& call) {
  // The job reads the panel as it is when the job runs; nobody waits for it.
  auto speak = [state = call.shared] {
    if (std::optional<SpeechText> speech = state->flow->panel_speech()) {
      state->flow->speak_aloud(speech->text, speech->language);
    }
  };
  call.state.runtime->spawn_blocking(std::move(speak));
  call.answer_null();
}

void panel_retry(Call& call) {
  call.state.flow->retry_lookup(false);
  call.answer_null();
}

void panel_flip_language(Call& call) {
  call.state.flow->retry_lookup(true);
  call.answer_null();
}

void panel_close(Call& call) {
  call.state.flow->hide_panel();
  call.answer_null();
}

void panel_escape(Call& call) {
  call.state.flow->escape_panel();
  call.answer_null();
}

void panel_drag_start(Call& call) {
  shell::Shell& shell = *call.state.shell;
  if (shell.has_window("panel")) (void)shell.start_drag("panel");
  call.answer_null();
}

void panel_open_drawer(Call& call) {
  if (std::optional<std::uint64_t> generation = call.state.flow->open_drawer()) {
    call.state.flow->request_explanation(*generation, false);
  }
  call.answer_null();
}

void panel_close_drawer(Call& call) {
  call.state.flow->close_drawer();
  call.answer_null();
}

void panel_retry_explain(Call& call) {
  if (std::optional<std::uint64_t> generation = call.state.flow->panel_generation()) {
    call.state.flow->request_explanation(*generation, false);
  }
  call.answer_null();
}

void panel_regenerate_explanation(Call& call) {
  if (std::optional<std::uint64_t> generation = call.state.flow->explanation_to_regenerate()) {
    call.state.flow->request_explanation(*generation, true);
  }
  call.answer_null();
}

void panel_toggle_original(Call& call) {
  call.state.flow->toggle_original();
  call.answer_null();
}

void panel_explain_sentence(Call& call) {
  call.state.flow->show_context_translation();
  call.answer_null();
}

void panel_error_action(Call& call) {
  auto drawer = call.args().optional_flag("drawer");
  if (!drawer) return call.reject(drawer.error());
  AppState& state = call.state;
  if (std::optional<core::LookupError> failure =
          state.flow->panel_failure(drawer->value_or(false))) {
    if (const auto* quota = failure->get_if<core::LookupError::QuotaExceeded>()) {
      // The address comes from the service: only a plain https page opens.
      if (quota->upgrade_url) {
        if (std::optional<url::Url> address = url::launchable_https(*quota->upgrade_url)) {
          if (auto opened = state.flow->open_external_url(address->href()); !opened) {
            log::warn(fmt::format("couldn't open the upgrade page: {}", opened.error()));
          }
        } else {
          log::warn("the upgrade address is not an https page; not opened");
        }
      }
    } else if (failure->is<core::LookupError::SignedOut>()) {
      spawn_sign_in(state);
    }
  }
  call.answer_null();
}

void panel_content_size(Call& call) {
  auto height = call.args().number("height");
  if (!height) return call.reject(height.error());
  if (std::optional<double> bounded = page_length(*height)) {
    call.state.flow->set_panel_content_height(*bounded);
  }
  call.answer_null();
}

}  // namespace quarn::app
