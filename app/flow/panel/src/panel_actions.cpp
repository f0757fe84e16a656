// What the user does on the shown panel: close it, Escape, close the
// drawer, save the term, copy, pin, open the drawer, and the panel page's
// other commands. Each changes the session under the panel lock and renders
// after releasing it; operations that may finish after the panel moved on
// check that it still shows the same lookup.

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/model/account.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/shell/shell.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/store/store.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {
namespace {

// A move report this close to a place the program put the window is the
// desktop catching up with it.
constexpr double kMoveTolerance = 2.0;

bool word_like(core::LookupKind kind) {
  return kind == core::LookupKind::word || kind == core::LookupKind::phrase;
}

// What a save copies out of the panel.
struct TermToSave {
  core::LookupResult result;
  store::LookupSource source;
  std::uint64_t lookup_id = 0;
};

std::optional<TermToSave> term_to_save(const PanelSession& session) {
  const core::PanelState& panel = session.state;
  if (!word_like(panel.kind)) return std::nullopt;
  if (!panel.word.sense_in_context) return std::nullopt;
  if (panel.loading || panel.saved || !panel.result) return std::nullopt;
  return TermToSave{*panel.result, session.request.source, panel.lookup_id};
}

bool contains_point(const core::ScreenRect& rect, Point point) {
  return point.x >= rect.left() && point.x < rect.right() && point.y >= rect.top() &&
         point.y < rect.bottom();
}

}  // namespace

template <typename Change>
void PanelFlow::update_session(Change&& change) {
  const auto state = this->state();
  if (!state) return;
  PanelRender render;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_) return;
    change(*session_, render);
    render.view = core::build_panel_view(session_->state);
  }
  this->render(state, render);
}

void PanelFlow::hide_panel() {
  const auto state = this->state();
  if (!state) return;
  bool removed = false;
  {
    std::lock_guard lock(panel_lock_);
    if (session_) {
      abort_panel_tasks(*session_);
      session_.reset();
      removed = true;
    }
  }
  state->shell->emit_to("panel", kPanelHide, std::string(kEmptyPayload));
  PanelRender render;
  render.hide_window = true;
  render.stop_speech = true;
  render.save_hotkey = Toggle::off;
  render.activatable = removed ? Toggle::off : Toggle::unchanged;
  // The overlay and a screen translation need the pointer reports too.
  const auto trigger = this->trigger();
  const bool still_watched =
      trigger && (trigger->overlay_active() || trigger->screen_translation_open());
  render.pointer_watch = still_watched ? Toggle::unchanged : Toggle::off;
  this->render(state, render);
}

void PanelFlow::escape_panel() {
  bool drawer_open = false;
  {
    std::lock_guard lock(panel_lock_);
    drawer_open = session_ && session_->state.explain.open;
  }
  if (drawer_open) {
    close_drawer();
  } else {
    hide_panel();
  }
}

void PanelFlow::close_drawer() {
  update_session([this](PanelSession& session, PanelRender& render) {
    core::ExplainThread& drawer = session.state.explain;
    const bool had_drawer = drawer.open;
    const bool on_left = drawer.on_left;
    if (session.explanation_task) session.explanation_task->abort();
    session.explanation_task.reset();
    drawer.open = false;
    drawer.streaming = false;
    render.bounds = reposition_panel(session, had_drawer, on_left);
  });
}

void PanelFlow::save_current_term() {
  const auto state = this->state();
  if (!state || !state->store) return;
  std::optional<TermToSave> term;
  {
    std::lock_guard lock(panel_lock_);
    if (session_) term = term_to_save(*session_);
  }
  if (!term) return;

  const std::int64_t edit_time =
      state->account ? state->account->edit_timestamp() : state->runtime->clock().now_unix_millis();
  const auto saved =
      store::Notebook(*state->store).save_lookup(term->result, term->source, edit_time);
  if (!saved) {
    log::warn(fmt::format("save failed: {}", saved.error().display()));
    // The panel stays unsaved, so the save can be tried again; it says why.
    show_save_failure(term->lookup_id, store::save_failure_text(saved.error()));
    return;
  }
  std::optional<core::PanelView> view;
  {
    std::lock_guard lock(panel_lock_);
    if (session_ && session_->state.lookup_id == term->lookup_id) {
      session_->state.saved = true;
      session_->state.save_error.reset();
      view = core::build_panel_view(session_->state);
    }
  }
  if (view) render(state, PanelRender::update(std::move(*view)));
  state->shell->emit_to("notebook", kNotebookChanged, std::string(kEmptyPayload));
  if (state->account && state->account->is_signed_in()) state->account->request_sync();
}

void PanelFlow::mark_copied() {
  const auto state = this->state();
  if (!state) return;
  std::uint64_t copy_number = 0;
  {
    std::lock_guard lock(panel_lock_);
    copy_number = ++copy_sequence_;
  }
  std::optional<std::uint64_t> lookup_id;
  std::optional<core::PanelView> view;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_) return;
    session_->state.toast = kCopiedLabel;
    lookup_id = session_->state.lookup_id;
    view = core::build_panel_view(session_->state);
  }
  render(state, PanelRender::update(std::move(*view)));
  state->runtime->spawn([self = shared_from_this(), copy_number, id = *lookup_id]() -> Task<void> {
    co_await self->copied_label_reset_task(copy_number, id);
  });
}

Task<void> PanelFlow::copied_label_reset_task(std::uint64_t copy_number, std::uint64_t lookup_id) {
  const auto state = this->state();
  if (!state) co_return;
  co_await state->runtime->clock().sleep(std::chrono::milliseconds(kToastMs));
  std::optional<core::PanelView> view;
  {
    std::lock_guard lock(panel_lock_);
    if (copy_sequence_ != copy_number) co_return;  // a newer copy keeps the label
    if (!session_ || session_->state.lookup_id != lookup_id) co_return;
    session_->state.toast.reset();
    view = core::build_panel_view(session_->state);
  }
  render(state, PanelRender::update(std::move(*view)));
}

bool PanelFlow::panel_visible() {
  std::lock_guard lock(panel_lock_);
  return session_.has_value();
}

bool PanelFlow::panel_pinned() {
  std::lock_guard lock(panel_lock_);
  return session_ && session_->state.pinned;
}

bool PanelFlow::point_over_panel(Point point) {
  std::lock_guard lock(panel_lock_);
  return session_ && contains_point(session_->window, point);
}

void PanelFlow::panel_window_moved(double x, double y) {
  const auto state = this->state();
  if (!state) return;
  PanelRender render;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_) return;
    const auto near = [x, y](double px, double py) {
      return std::abs(x - px) < kMoveTolerance && std::abs(y - py) < kMoveTolerance;
    };
    if (near(session_->window.x, session_->window.y)) return;
    // The desktop reporting a place the program chose (a late report, a
    // re-placement after a change of scale) is not the user's drag.
    for (const auto& [px, py] : session_->placed_positions) {
      if (near(px, py)) return;
    }
    session_->window.x = x;
    session_->window.y = y;
    session_->monitor =
        monitor_geometry_at(*state->platform->windows, x + session_->window.width * 0.5,
                            y + session_->window.height * 0.5);
    if (session_->state.pinned) return;
    session_->state.pinned = true;
    render.view = core::build_panel_view(session_->state);
    render.activatable = Toggle::on;
  }
  this->render(state, render);
}

std::optional<core::PanelView> PanelFlow::panel_view() {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  return core::build_panel_view(session_->state);
}

std::optional<std::uint64_t> PanelFlow::panel_generation() {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  return session_->state.lookup_id;
}

void PanelFlow::pin_panel(bool pinned) {
  update_session([pinned](PanelSession& session, PanelRender& render) {
    session.state.pinned = pinned;
    render.activatable = toggle_of(pinned);
  });
}

void PanelFlow::toggle_original() {
  update_session([](PanelSession& session, PanelRender&) {
    session.state.show_original = !session.state.show_original;
  });
}

void PanelFlow::show_context_translation() {
  update_session([](PanelSession& session, PanelRender&) {
    session.state.sentence_translation_requested = true;
  });
}

std::optional<std::uint64_t> PanelFlow::open_drawer() {
  std::optional<std::uint64_t> generation;
  update_session([this, &generation](PanelSession& session, PanelRender& render) {
    core::ExplainThread& drawer = session.state.explain;
    const bool had_drawer = drawer.open;
    session.state.pinned = true;
    drawer.open = true;
    drawer.error.reset();
    render.bounds = reposition_panel(session, had_drawer, drawer.on_left);
    render.activatable = Toggle::on;
    generation = session.state.lookup_id;
  });
  return generation;
}

std::optional<std::uint64_t> PanelFlow::explanation_to_regenerate() {
  std::lock_guard lock(panel_lock_);
  if (!session_ || !session_->state.explain.open || session_->state.explain.streaming) {
    return std::nullopt;
  }
  return session_->state.lookup_id;
}

std::optional<KeyTermToSave> PanelFlow::key_term_to_save(const std::string& term) {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  const core::PanelState& panel = session_->state;
  for (const core::KeyTerm& key_term : panel.key_terms) {
    if (key_term.term == term) {
      return KeyTermToSave{key_term,   panel.source_language,    panel.target_language,
                           panel.text, session_->request.source, panel.lookup_id};
    }
  }
  return std::nullopt;
}

void PanelFlow::mark_term_saved(std::uint64_t generation, const std::string& term) {
  const auto state = this->state();
  if (!state) return;
  std::optional<core::PanelView> view;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_ || session_->state.lookup_id != generation) return;
    session_->state.saved_terms.insert(term);
    session_->state.save_error.reset();
    view = core::build_panel_view(session_->state);
  }
  render(state, PanelRender::update(std::move(*view)));
}

void PanelFlow::show_save_failure(std::uint64_t generation, const std::string& message) {
  const auto state = this->state();
  if (!state) return;
  std::optional<core::PanelView> view;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_ || session_->state.lookup_id != generation) return;
    session_->state.save_error = message;
    view = core::build_panel_view(session_->state);
  }
  render(state, PanelRender::update(std::move(*view)));
}

std::optional<SpeechText> PanelFlow::panel_speech() {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  const core::PanelState& panel = session_->state;
  const std::string text =
      word_like(panel.kind) ? std::string(panel.display_headword()) : panel.text;
  return SpeechText{text, panel.source_language};
}

std::optional<std::string> PanelFlow::panel_copy_text() {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  return session_->state.copy_text();
}

std::optional<std::string> PanelFlow::explanation_copy_text() {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  return session_->state.explain.plain_text();
}

void PanelFlow::set_panel_content_height(double height) {
  update_session([this, height](PanelSession& session, PanelRender& render) {
    if (std::abs(height - session.content_height) < 0.5) return;
    session.content_height = height;
    const core::ExplainThread& drawer = session.state.explain;
    render.bounds = reposition_panel(session, drawer.open, drawer.on_left);
  });
}

void PanelFlow::ask_follow_up(const std::string& question) {
  const auto state = this->state();
  if (!state) return;
  std::optional<lookup::ExplainRequest> request;
  std::uint64_t generation = 0;
  std::uint64_t ticket = 0;
  std::optional<core::PanelView> view;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_) return;
    core::PanelState& panel = session_->state;
    if (panel.explain.open && panel.explain.can_ask()) {
      panel.explain.ask(question);
      request = lookup::ExplainRequest{panel.text,
                                       panel.source_language,
                                       panel.target_language,
                                       panel.context,
                                       question,
                                       panel.explain.conversation_id,
                                       false};
      generation = panel.lookup_id;
      ticket = ++session_->explanation_ticket;
    }
    view = core::build_panel_view(panel);
  }
  render(state, PanelRender::update(std::move(*view)));
  if (request) run_explanation(generation, ticket, std::move(*request));
}

std::optional<core::LookupError> PanelFlow::panel_failure(bool drawer) {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  return drawer ? session_->state.explain.error : session_->state.error;
}

}  // namespace quarn::app
