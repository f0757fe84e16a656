// The panel session: opening the panel for a capture, the tasks that stream
// a lookup's answer and the drawer's explanation into it, re-running the
// lookup, and re-placing the window.

#include <chrono>
#include <utility>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/model/account.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/store/store.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::app {
namespace {

// Cancels the engine's task behind a stream when the stream's task ends or
// is aborted, so that its network request stops with it.
struct EngineTaskGuard {
  TaskHandle handle;
  ~EngineTaskGuard() { handle.abort(); }
};

void abort_task(std::optional<TaskHandle>& slot) {
  if (slot) slot->abort();
  slot.reset();
}

}  // namespace

void abort_panel_tasks(PanelSession& session) {
  abort_task(session.lookup_task);
  abort_task(session.explanation_task);
}

namespace {

// A device the service refused is signed out here before the failure shows.
Task<void> sign_out_rejected_device(std::shared_ptr<AccountDriver> account) {
  if (!account || !account->is_signed_in()) co_return;
  co_await account->stop_sync();
  account->sign_out_locally();
}

bool signed_out_failure(const core::LookupError& error) {
  return error.is<core::LookupError::SignedOut>();
}

// Whether the answer's word is in the notebook already; a failed check
// counts as not saved.
bool already_saved(AppState& state, const core::LookupResult& result) {
  if (!state.store) return false;
  const std::string& headword =
      result.word && !result.word->headword.empty() ? result.word->headword : result.text;
  std::optional<std::string_view> context;
  if (result.context_sentence) context = *result.context_sentence;
  const auto found = store::Notebook(*state.store).contains(headword, context);
  return found && *found;
}

bool keeps_history(const AppState& state) {
  return state.store && current_settings(state).history_retention != core::HistoryRetention::none;
}

std::int64_t now_ms(const AppState& state) {
  return state.runtime->clock().now_unix_millis();
}

}  // namespace

std::shared_ptr<AppState> PanelFlow::state() const {
  return state_.lock();
}

void PanelFlow::render(const std::shared_ptr<AppState>& state, const PanelRender& render) {
  render_panel(state, windows_, render);
}

void PanelFlow::show_capture(Capture capture) {
  show_panel_for_capture(std::move(capture), false);
}

void PanelFlow::show_tap_capture(Capture capture) {
  show_panel_for_capture(std::move(capture), true);
}

void PanelFlow::show_panel_for_capture(Capture capture, bool hover) {
  const auto state = this->state();
  if (!state) return;
  const core::Settings settings = current_settings(*state);
  const std::uint64_t generation = state->generation.fetch_add(1) + 1;

  core::PanelState panel(
      generation, capture.request.text, capture.request.context_sentence, settings.answer_language,
      settings.second_answer_language,
      core::resolve_reading_languages(settings.reading_languages, state->ui_languages,
                                      settings.answer_language));
  panel.save_hotkey_label = settings.gestures.save_hotkey;
  panel.signed_in = !state->account || state->account->is_signed_in();

  PanelRender render;
  render.announce = true;
  render.show_window = true;
  render.stop_speech = true;
  render.activatable = Toggle::off;
  render.pointer_watch = Toggle::on;
  render.save_hotkey = Toggle::on;
  {
    std::lock_guard lock(panel_lock_);
    if (session_) abort_panel_tasks(*session_);
    PanelSession session{.request = capture.request,
                         .state = std::move(panel),
                         .anchor = capture.anchor,
                         .monitor = capture.monitor,
                         .window = {},
                         .content_height = kOpeningContentHeight,
                         .lookup_task = std::nullopt,
                         .explanation_task = std::nullopt,
                         .hover = hover,
                         .explanation_ticket = 0,
                         .placed_positions = {}};
    const PanelPlacement placed = place_panel(session.anchor, panel_width_for(session.state.kind),
                                              kOpeningContentHeight, false, session.monitor);
    session.window = placed.rect();
    session.placed_positions.emplace_back(placed.x, placed.y);
    render.bounds = WindowBounds{session.window, session.monitor.scale};
    render.view = core::build_panel_view(session.state);
    session_ = std::move(session);
  }
  // The lookup starts once the page has its model, so that none of its
  // updates can overtake it, and before the rest of the render: reading the
  // theme, registering the save shortcut and the window work took 2 to 17 ms
  // before the lookup could start.
  send_panel_view(*state, render);
  run_lookup(generation, capture.request);
  apply_panel_effects(state, windows_, render);
}

void PanelFlow::run_lookup(std::uint64_t generation, const LookupRequest& request) {
  TaskHandle handle = start_lookup_task(generation, request);
  std::lock_guard lock(panel_lock_);
  if (session_ && session_->state.lookup_id == generation && !session_->lookup_task) {
    session_->lookup_task = std::move(handle);
  } else {
    handle.abort();
  }
}

void PanelFlow::run_explanation(std::uint64_t generation, std::uint64_t ticket,
                                lookup::ExplainRequest request) {
  TaskHandle handle = start_explanation_task(generation, std::move(request));
  std::lock_guard lock(panel_lock_);
  if (session_ && session_->state.lookup_id == generation &&
      session_->explanation_ticket == ticket) {
    abort_task(session_->explanation_task);
    session_->explanation_task = std::move(handle);
  } else {
    handle.abort();
  }
}

TaskHandle PanelFlow::start_lookup_task(std::uint64_t generation, const LookupRequest& request) {
  const auto state = this->state();
  const core::Settings settings = current_settings(*state);
  lookup::AnswerLanguages languages{
      settings.answer_language, settings.second_answer_language,
      core::resolve_reading_languages(settings.reading_languages, state->ui_languages,
                                      settings.answer_language)};
  return state->runtime->spawn([self = shared_from_this(), state, generation, request,
                                languages = std::move(languages)]() -> Task<void> {
    co_await self->lookup_stream_task(state, generation, request, languages);
  });
}

Task<void> PanelFlow::lookup_stream_task(std::shared_ptr<AppState> state, std::uint64_t generation,
                                         LookupRequest request, lookup::AnswerLanguages languages) {
  if (!state->engine) co_return;
  lookup::UpdateStream<core::LookupUpdate> stream =
      state->engine->start_lookup(request.engine_request(), languages);
  EngineTaskGuard guard{stream.handle};
  bool fresh = false;
  while (std::optional<core::LookupUpdate> update = co_await stream.updates.recv()) {
    const auto* failed = std::get_if<core::LookupUpdate::Failed>(&update->value);
    const auto* done = std::get_if<core::LookupUpdate::Done>(&update->value);
    const bool started = std::holds_alternative<core::LookupUpdate::Started>(update->value);
    if (std::holds_alternative<core::LookupUpdate::Requesting>(update->value)) fresh = true;
    if (failed && signed_out_failure(failed->error)) {
      co_await sign_out_rejected_device(state->account);
    }
    const bool saved = done && already_saved(*state, done->result);

    std::optional<core::PanelView> view;
    bool drawer_open = false;
    {
      std::lock_guard lock(panel_lock_);
      if (session_ && session_->state.lookup_id == generation) {
        session_->state.apply_update(*update);
        if (done) session_->state.saved = saved;
        drawer_open = session_->state.explain.open;
        view = core::build_panel_view(session_->state);
      }
    }
    if (view) render(state, PanelRender::update(std::move(*view)));

    if (done && fresh && keeps_history(*state)) {
      (void)store::History(*state->store)
          .record(done->result, request.method, request.source, now_ms(*state));
      refresh_tray();
    }
    if (started && view && drawer_open) request_explanation(generation, false);
  }
}

void PanelFlow::request_explanation(std::uint64_t generation, bool regenerate) {
  const auto state = this->state();
  if (!state) return;
  std::optional<core::PanelView> view;
  std::optional<lookup::ExplainRequest> request;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_ || session_->state.lookup_id != generation) return;
    abort_task(session_->explanation_task);
    core::PanelState& panel = session_->state;
    panel.explain.reset();
    panel.explain.streaming = true;
    request = lookup::ExplainRequest{panel.text,    panel.source_language, panel.target_language,
                                     panel.context, std::nullopt,          std::nullopt,
                                     regenerate};
    ticket = ++session_->explanation_ticket;
    view = core::build_panel_view(panel);
  }
  render(state, PanelRender::update(std::move(*view)));
  run_explanation(generation, ticket, std::move(*request));
}

TaskHandle PanelFlow::start_explanation_task(std::uint64_t generation,
                                             lookup::ExplainRequest request) {
  const auto state = this->state();
  return state->runtime->spawn(
      [self = shared_from_this(), state, generation, request = std::move(request)]() -> Task<void> {
        co_await self->explanation_stream_task(state, generation, request);
      });
}

Task<void> PanelFlow::explanation_stream_task(std::shared_ptr<AppState> state,
                                              std::uint64_t generation,
                                              lookup::ExplainRequest request) {
  if (!state->engine) co_return;
  lookup::UpdateStream<core::ExplainUpdate> stream = state->engine->start_explanation(request);
  EngineTaskGuard guard{stream.handle};
  bool fresh = false;
  while (std::optional<core::ExplainUpdate> update = co_await stream.updates.recv()) {
    const auto* failed = std::get_if<core::ExplainUpdate::Failed>(&update->value);
    const auto* done = std::get_if<core::ExplainUpdate::Done>(&update->value);
    if (std::holds_alternative<core::ExplainUpdate::Requesting>(update->value)) fresh = true;
    if (failed && signed_out_failure(failed->error)) {
      co_await sign_out_rejected_device(state->account);
    }
    std::optional<core::PanelView> view;
    {
      std::lock_guard lock(panel_lock_);
      if (session_ && session_->state.lookup_id == generation) {
        session_->state.explain.apply_update(*update);
        view = core::build_panel_view(session_->state);
      }
    }
    if (view) render(state, PanelRender::update(std::move(*view)));

    // Only the first explanation of a sentence is kept, not a follow-up's.
    if (done && fresh && !request.question && keeps_history(*state)) {
      std::optional<std::string_view> context;
      if (request.context) context = *request.context;
      (void)store::History(*state->store)
          .set_result(request.text, context, request.source_language, request.target_language,
                      done->explanation, now_ms(*state));
    }
  }
}

void PanelFlow::retry_lookup(bool flip) {
  const auto state = this->state();
  if (!state) return;
  const std::uint64_t generation = state->generation.fetch_add(1) + 1;
  std::optional<core::PanelView> view;
  std::optional<LookupRequest> rerun_request;
  {
    std::lock_guard lock(panel_lock_);
    if (!session_) return;
    core::PanelState& panel = session_->state;
    bool rerun = true;
    if (flip) {
      std::optional<std::string> target = core::flip_target_language(
          panel.target_language, panel.answer_language, panel.second_answer_language);
      if (target) {
        session_->request.target_language = std::move(target);
      } else {
        rerun = false;
      }
    }
    if (rerun) {
      abort_panel_tasks(*session_);
      panel.reset_answer(generation);
      // An open drawer shows that its explanation is coming; it is asked for
      // again when the new lookup starts.
      panel.explain.streaming = panel.explain.open;
      rerun_request = session_->request;
    }
    view = core::build_panel_view(panel);
  }
  render(state, PanelRender::update(std::move(*view)));
  if (rerun_request) run_lookup(generation, *rerun_request);
}

std::optional<WindowBounds> PanelFlow::reposition_panel(PanelSession& session,
                                                        bool window_has_drawer,
                                                        bool drawer_on_left) {
  const core::PanelState& panel = session.state;
  const double width = panel_width_for(panel.kind);
  const PanelPlacement placed =
      panel.pinned ? place_pinned_panel(session.window, window_has_drawer && drawer_on_left, width,
                                        session.content_height, panel.explain.open, session.monitor)
                   : place_panel(session.anchor, width, session.content_height, panel.explain.open,
                                 session.monitor);
  session.state.explain.on_left = placed.drawer_on_left;
  if (placed.rect() == session.window) return std::nullopt;
  session.window = placed.rect();
  session.placed_positions.emplace_back(placed.x, placed.y);
  return WindowBounds{session.window, session.monitor.scale};
}

std::optional<PanelGeometry> PanelFlow::panel_geometry() {
  std::lock_guard lock(panel_lock_);
  if (!session_) return std::nullopt;
  return PanelGeometry{session_->window,         session_->anchor,
                       session_->monitor.bounds, session_->monitor.work_area,
                       session_->monitor.scale,  session_->state.pinned,
                       session_->hover};
}

}  // namespace quarn::app
