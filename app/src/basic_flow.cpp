/*
 * Shows one lookup panel at a time beside the captured word, feeds it the engine's answers and
 * shows short toasts. A capture becomes a Session under the panel lock, then a lookup starts, and
 * a reader task applies its updates to the session's panel state and sends the rebuilt view to the
 * page. Each capture or retry takes a new generation number, and work that carries an older number
 * is dropped. Views are built under the lock, while page events and window work are sent after it
 * is released. Requests for the drawer, overlay or selection lookup do nothing here or get a
 * toast.
 */
#include "quarn/app/basic_flow.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "quarn/app/app.hpp"
#include "quarn/app/events.hpp"
#include "quarn/app/hotkeys.hpp"
#include "quarn/app/platform.hpp"
#include "quarn/app/settings_apply.hpp"
#include "quarn/app/settings_commit.hpp"
#include "quarn/app/state.hpp"
#include "quarn/app/tray.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/panel_state.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/input/window.hpp"
#include "quarn/lookup/orchestrator.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app {

namespace {

using namespace std::chrono_literals;

constexpr auto kToastShown = 1600ms;
constexpr auto kCopiedShown = 1600ms;
constexpr double kPanelHeight = 220;  // logical pixels, until the page reports its own
constexpr double kPanelGap = 8;       // logical pixels between the word and the panel
// Physical pixels, compared with each axis separately in panel_moved.
constexpr double kMoveThreshold = 2.0;
// Largest width or height accepted from a page, in logical pixels, the limit itself included.
constexpr double kMaxContentSize = 32767;
constexpr shell::LogicalSize kDefaultToastSize{280, 56};

// Below the word when there is room in the work area, else above it; kept
// inside the work area. Sizes in logical pixels, the result in physical ones.
core::ScreenRect place_beside(const core::ScreenRect& anchor, const MonitorGeometry& monitor,
                              double width, double height) {
  // A scale of zero or less would give the window no usable size, so it counts as 1.
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  const double w = width * scale, h = height * scale, gap = kPanelGap * scale;
  const auto& area = monitor.work_area;
  // The inner max matters when the panel is wider than the work area: std::clamp needs its upper
  // bound at or above the lower one. The panel then sits at the left edge and runs over on the
  // right.
  double x = std::clamp(anchor.x, area.x, std::max(area.x, area.x + area.width - w));
  double y = anchor.y + anchor.height + gap;
  // With a work area from 0 to 1040, a scale of 1, a word at y 900 that is 20 high and a panel of
  // 220, the place below would be 928 and end at 1148. The panel goes above instead, at 900 - 8 -
  // 220 = 672.
  if (y + h > area.y + area.height) y = anchor.y - gap - h;
  // If the panel fits neither below nor above, this keeps it in the work area even though it may
  // cover the word.
  y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - h));
  return {x, y, w, h};
}

// Zero passes. The finite test keeps NaN and infinity out of the placement arithmetic and the
// stored sizes.
bool valid_content_size(double value) {
  return std::isfinite(value) && value >= 0 && value <= kMaxContentSize;
}

// Tasks started here hold a shared pointer to the flow across their waits, so it has to be owned
// by a std::shared_ptr before a toast, a copy mark or a lookup begins. The panel methods take
// mutex_ themselves. It isn't recursive, so they can't call each other while holding it.
class BasicFlow final : public Flow, public std::enable_shared_from_this<BasicFlow> {
 public:
  // Both references are borrowed: the flow doesn't keep the app or the state alive.
  BasicFlow(App& app, AppState& state) : app_(app), state_(state) {}

  // --- settings, shortcuts and the pause

  bool is_paused() override { return app::is_paused(state_); }

  void apply_settings(const std::optional<core::Settings>& previous) override {
    // shared_from_this needs a state already owned by a shared pointer, so this can't run from the
    // state's own constructor.
    app::apply_settings(state_.shared_from_this(), previous);
  }

  void set_paused_until(bool paused, std::int64_t until_ms) override {
    // A pause that wasn't committed leaves the panel and the timer alone. Resuming stops after the
    // commit as well. A new pause closes the panel, and an end is scheduled unless the pause lasts
    // until the user resumes.
    if (!commit_pause(state_, paused, until_ms)) return;
    if (!paused) return;
    hide_panel();
    if (until_ms != kPausedUntilResumed) schedule_pause_end(state_.shared_from_this(), until_ms);
  }

  HotkeyStatuses hotkey_statuses() override { return app::hotkey_statuses(state_); }
  void set_hotkey_recording(bool recording) override {
    app::set_hotkey_recording(state_, recording);
  }
  Result<void, std::string> record_hotkey(const std::string& chord) override {
    // The helper returns a reason when it refuses the chord and nothing when it accepts, so an
    // empty optional becomes success.
    if (auto refused = app::record_hotkey(*state_.platform, chord)) return fail(*refused);
    return {};
  }
  std::vector<std::string> installed_ocr_languages() override {
    return app::installed_ocr_languages(*state_.platform);
  }
  void refresh_ocr_languages() override { app::refresh_ocr_languages(*state_.platform); }
  void refresh_tray() override { app::refresh_tray(state_); }

  // --- the panel

  void show_capture(Capture capture) override {
    core::Settings settings = current_settings(state_);
    // Taken before the session is built, so the session, its panel state and its lookup share one
    // number.
    const std::uint64_t generation = ++state_.generation;
    // Filled by position, so the values have to follow the field order of Session. The window and
    // both task handles start empty: the window is set below, the handles once the lookup has
    // started. The capture is copied because its anchor, monitor and request are still needed.
    Session session{
        generation,
        core::PanelState(generation, capture.request.text, capture.request.context_sentence,
                         settings.answer_language, settings.second_answer_language),
        capture,
        {},
        kPanelHeight,
        {},
        {}};
    session.panel.reading_languages = core::resolve_reading_languages(
        settings.reading_languages, state_.ui_languages, settings.answer_language);
    session.panel.save_hotkey_label = settings.gestures.save_hotkey;
    session.panel.signed_in = state_.platform->token_store->read().has_value();
    // Built before the window is placed because the panel's width comes from the view.
    core::PanelView view = core::build_panel_view(session.panel);
    session.window = place_beside(capture.anchor, capture.monitor, view.width, kPanelHeight);
    // Copied now because the session is moved into panel_ below, while the window work still needs
    // the rectangle.
    const core::ScreenRect window = session.window;
    {
      std::lock_guard lock(mutex_);
      // Stops the replaced panel's tasks. An update already on its way is still turned away by the
      // generation check in read_updates.
      if (panel_) panel_->abort();
      panel_ = std::move(session);
    }
    // The page hears of the new panel before any of its lookup's updates,
    // which may follow at once on another thread.
    state_.shell->emit_to("panel", "panel:show", panel_model_payload(view));
    emit_panel_theme(*state_.shell, "panel", current_theme(state_));
    // The move takes the physical pixels from place_beside, the resize takes logical ones, so the
    // width comes from the view and not from the scaled rectangle.
    on_ui([window, width = view.width](shell::Shell& shell) {
      (void)shell.move_window("panel", {static_cast<std::int32_t>(std::lround(window.x)),
                                        static_cast<std::int32_t>(std::lround(window.y))});
      (void)shell.resize_window("panel", {width, kPanelHeight});
      (void)shell.show_window("panel");
    });
    start_lookup(generation, capture.request.engine_request(), settings);
  }

  void panel_moved(Point position) override {
    std::optional<core::PanelView> view;
    {
      // A small step isn't stored, so slow drags add up against the last stored position. From x
      // 100, a report of 101.5 is ignored, but 102.5 after it is 2.5 away and counts as a move.
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      auto& window = panel_->window;
      // The program's own placement lands within the threshold: only a
      // real move pins the panel.
      if (std::abs(position.x - window.x) < kMoveThreshold &&
          std::abs(position.y - window.y) < kMoveThreshold) {
        return;
      }
      window.x = position.x;
      window.y = position.y;
      // The monitor under the window's centre becomes the panel's monitor, so panel_geometry
      // reports the one it was dragged to.
      panel_->capture.monitor = monitor_geometry_at(
          *state_.platform->windows, window.x + window.width * 0.5, window.y + window.height * 0.5);
      // The new position is kept for a pinned panel too, but its view hasn't changed, so nothing
      // is rendered.
      if (panel_->panel.pinned) return;
      panel_->panel.pinned = true;
      view = core::build_panel_view(panel_->panel);
    }
    render(*view);
  }

  void hide_panel() override {
    std::optional<Session> old;
    {
      std::lock_guard lock(mutex_);
      // Emptying panel_ under the lock makes later updates and timers find no panel, and the old
      // session is aborted and destroyed outside the lock. With no panel open, the hide event and
      // the window work are still sent.
      old.swap(panel_);
    }
    if (old) old->abort();
    state_.shell->emit_to("panel", "panel:hide", "{}");
    on_ui([](shell::Shell& shell) { (void)shell.hide_window("panel"); });
  }

  void escape_panel() override { hide_panel(); }
  void close_drawer() override {}  // the drawer never opens in this flow

  std::optional<PanelGeometry> panel_geometry() override {
    std::lock_guard lock(mutex_);
    if (!panel_) return std::nullopt;
    const MonitorGeometry& monitor = panel_->capture.monitor;
    return PanelGeometry{panel_->window, panel_->capture.anchor, monitor.bounds, monitor.work_area,
                         monitor.scale,  panel_->panel.pinned,   false};
  }

  void retry_lookup(bool flip) override {
    core::Settings settings = current_settings(state_);
    std::optional<core::PanelView> view;
    std::uint64_t generation = 0;
    lookup::LookupRequest request;
    {
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      // Done before the abort, so when there is no language to flip to, the running lookup goes on
      // untouched. The chosen target is written into the stored request, so a later retry without
      // a flip keeps it.
      if (flip) {
        auto target =
            core::flip_target_language(panel_->panel.target_language, settings.answer_language,
                                       settings.second_answer_language);
        if (!target) return;
        panel_->capture.request.target_language = *target;
      }
      panel_->abort();
      // The session and its panel state both move to the new number, so a late update of the
      // aborted lookup can't land in the cleared answer.
      generation = panel_->generation = ++state_.generation;
      panel_->panel.reset_answer(generation);
      request = panel_->capture.request.engine_request();
      view = core::build_panel_view(panel_->panel);
    }
    render(*view);
    start_lookup(generation, std::move(request), settings);
  }

  void request_explanation(std::uint64_t, bool) override {}  // no drawer in this flow
  void save_current_term() override {}  // the save shortcut is not read in this flow

  void mark_copied() override {
    std::optional<core::PanelView> view;
    std::uint64_t generation = 0, copy = 0;
    {
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      // Numbers the copies so that an older timer can't clear a newer message. With copies at 0
      // and 1000 ms, the timer at 1600 ms finds a newer number and does nothing, and the message
      // goes at 2600 ms.
      copy = ++state_.copy_generation;
      generation = panel_->generation;
      panel_->panel.toast = "Copied";
      view = core::build_panel_view(panel_->panel);
    }
    render(*view);
    state_.runtime->spawn([self = shared_from_this(), generation, copy]() -> Task<void> {
      co_await self->app_.runtime().clock().sleep(kCopiedShown);
      self->clear_copied(generation, copy);
    });
  }

  void speak_aloud(const std::string& text, const std::string& language) override {
    app::speak_aloud(*state_.platform, text, language);
  }

  std::optional<core::PanelView> panel_view() override {
    std::lock_guard lock(mutex_);
    if (!panel_) return std::nullopt;
    return core::build_panel_view(panel_->panel);
  }

  std::optional<std::uint64_t> panel_generation() override {
    std::lock_guard lock(mutex_);
    if (!panel_) return std::nullopt;
    return panel_->generation;
  }

  void pin_panel(bool pinned) override {
    // Unpinning doesn't move the window at once. The next changed content height places it beside
    // the word again.
    change_panel([pinned](Session& session) { session.panel.pinned = pinned; });
  }

  void toggle_original() override {
    change_panel(
        [](Session& session) { session.panel.show_original = !session.panel.show_original; });
  }

  void show_context_translation() override {}  // no sentence translation in this flow
  std::optional<std::uint64_t> open_drawer() override { return std::nullopt; }
  std::optional<std::uint64_t> explanation_to_regenerate() override { return std::nullopt; }

  std::optional<KeyTermToSave> key_term_to_save(const std::string& term) override {
    std::lock_guard lock(mutex_);
    if (!panel_) return std::nullopt;
    const auto& terms = panel_->panel.key_terms;
    // The match is exact, and the first entry wins if a term occurs twice. The generation goes
    // along so that mark_term_saved can tell whether the same lookup is still shown.
    auto found = std::find_if(terms.begin(), terms.end(),
                              [&](const core::KeyTerm& key) { return key.term == term; });
    if (found == terms.end()) return std::nullopt;
    return KeyTermToSave{*found,
                         panel_->panel.source_language,
                         panel_->panel.target_language,
                         panel_->panel.text,
                         panel_->capture.request.source,
                         panel_->generation};
  }

  void mark_term_saved(std::uint64_t generation, const std::string& term) override {
    change_panel([&](Session& session) {
      // A save that finishes after a new capture or a retry leaves saved_terms alone, though the
      // current panel is still rendered.
      if (session.generation == generation) session.panel.saved_terms.insert(term);
    });
  }

  std::optional<SpeechText> panel_speech() override {
    std::lock_guard lock(mutex_);
    if (!panel_) return std::nullopt;
    const core::PanelState& panel = panel_->panel;
    const bool word =
        panel.kind == core::LookupKind::word || panel.kind == core::LookupKind::phrase;
    // A word or phrase is spoken by its headword, other kinds by the full captured text.
    std::string text = word ? std::string(panel.display_headword()) : panel.text;
    return SpeechText{std::move(text), panel.source_language};
  }

  std::optional<std::string> panel_copy_text() override {
    std::lock_guard lock(mutex_);
    if (!panel_) return std::nullopt;
    return panel_->panel.copy_text();
  }

  std::optional<std::string> explanation_copy_text() override { return std::nullopt; }

  void set_panel_content_height(double height) override {
    if (!valid_content_size(height)) return;
    std::optional<core::PanelView> view;
    std::optional<core::ScreenRect> placed;
    {
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      view = core::build_panel_view(panel_->panel);
      // Changes under half a logical pixel are neither stored nor acted on, so rounding in the
      // page can't keep resizing the window. From 220, a report of 220.3 is ignored, while 300 is
      // stored and, unless the panel is pinned, places it anew with its height capped at the
      // view's maximum.
      if (std::abs(height - panel_->content_height) >= 0.5) {
        panel_->content_height = height;
        if (!panel_->panel.pinned) {
          panel_->window = place_beside(panel_->capture.anchor, panel_->capture.monitor,
                                        view->width, std::min(height, view->max_height));
          placed = panel_->window;
        }
      }
    }
    if (placed) set_window_rect(*state_.platform, *state_.shell, "panel", *placed);
    // Sent even when the height didn't change or the panel is pinned.
    render(*view);
  }

  void ask_follow_up(const std::string&) override {
    // No drawer opens in this flow, so the question is dropped; the page
    // still gets the panel as it stands.
    if (auto view = panel_view()) render(*view);
  }

  std::optional<core::LookupError> panel_failure(bool drawer) override {
    std::lock_guard lock(mutex_);
    // A drawer query gets no error, as does a query with no panel open.
    if (!panel_ || drawer) return std::nullopt;
    return panel_->panel.error;
  }

  // --- overlay, toast and screen translation

  void show_overlay(Point point, bool, OverlayMode mode) override {
    // No overlay opens: the mode just picks which message appears at the point.
    show_toast(std::string(mode == OverlayMode::area ? kAreaUnavailable : kScreenUnavailable),
               point);
  }
  void cancel_overlay() override {
    on_ui([](shell::Shell& shell) { (void)shell.hide_window("overlay"); });
  }
  void complete_area_selection(double, double, double, double) override { cancel_overlay(); }

  void show_toast(const std::string& text, Point point) override {
    // The timer below hides the toast if this number is still the latest. A second toast within
    // 1600 ms therefore gets its full time instead of being cut short by the first one's timer.
    const std::uint64_t shown = ++toast_shows_;
    shell::LogicalSize size;
    {
      std::lock_guard lock(mutex_);
      size = toast_size_;
    }
    state_.shell->emit_to("toast", "toast:show", toast_show_payload(text));
    // The offset puts the toast's corner to the lower right of the point, so (100, 200) becomes
    // (112, 216).
    on_ui([point, size](shell::Shell& shell) {
      (void)shell.move_window("toast", {static_cast<std::int32_t>(std::lround(point.x + 12)),
                                        static_cast<std::int32_t>(std::lround(point.y + 16))});
      (void)shell.resize_window("toast", size);
      (void)shell.show_window("toast");
    });
    state_.runtime->spawn([self = shared_from_this(), shown]() -> Task<void> {
      co_await self->app_.runtime().clock().sleep(kToastShown);
      if (self->toast_shows_ != shown) co_return;
      self->on_ui([](shell::Shell& shell) { (void)shell.hide_window("toast"); });
    });
  }

  void close_screen_translation() override {}  // no screen translation opens in this flow

  void set_toast_content_size(double width, double height) override {
    if (!valid_content_size(width) || !valid_content_size(height)) return;
    // Rounded up so that a fraction of a pixel isn't cut off: 280.2 becomes 281. The size is also
    // kept for later toasts.
    const shell::LogicalSize size{std::ceil(width), std::ceil(height)};
    {
      std::lock_guard lock(mutex_);
      toast_size_ = size;
    }
    on_ui([size](shell::Shell& shell) { (void)shell.resize_window("toast", size); });
  }

  ScreenTranslationTexts screen_translation_texts() override { return {}; }
  std::optional<ScreenTranslationReplay> screen_translation_replay() override {
    return std::nullopt;
  }

  // --- system services

  ThemePreferences theme_preferences() override {
    media::DesktopIntegration& desktop = *state_.platform->desktop;
    return ThemePreferences{desktop.read_windows_theme("AppsUseLightTheme"),
                            desktop.read_windows_theme("EnableTransparency")};
  }

  Result<void, std::string> open_external_url(const std::string& url) override {
    return app::open_external_url(*state_.platform, url);
  }

  void apply_launch_at_login(bool enabled) override {
    app::apply_launch_at_login(*state_.platform, enabled);
  }

  void start_selection_lookup(bool) override {
    // While paused, not even the message is shown. If the pointer can't be read, the toast appears
    // near the origin, at (12, 16).
    if (is_paused()) return;
    auto pointer = input::cursor_position(*state_.platform->windows);
    show_toast(std::string(kSelectionUnavailable),
               pointer ? Point{pointer->x, pointer->y} : Point{0, 0});
  }

 private:
  // What belongs to one shown panel. A retry keeps the session but gives it a new generation and
  // new tasks.
  struct Session {
    std::uint64_t generation = 0;
    core::PanelState panel;
    Capture capture;
    core::ScreenRect window;    // physical pixels
    double content_height = 0;  // logical pixels, as the page reported it
    TaskHandle engine_task;
    TaskHandle reader_task;

    // The handles are still empty between the creation of a session and the end of start_lookup,
    // hence the checks.
    void abort() const {
      if (engine_task.valid()) engine_task.abort();
      if (reader_task.valid()) reader_task.abort();
    }
  };

  // Runs window work on the UI thread while the state lives.
  void on_ui(std::move_only_function<void(shell::Shell&)> work) {
    // Queued work holds a weak pointer, so it doesn't prolong the state's life and is dropped once
    // the state is gone. The results of the window calls passed here are ignored.
    state_.shell->post_to_ui([weak = state_.weak_from_this(), work = std::move(work)]() mutable {
      if (auto state = weak.lock()) work(*state->shell);
    });
  }

  void render(const core::PanelView& view) {
    state_.shell->emit_to("panel", "panel:update", panel_model_payload(view));
  }

  // Changes the shown panel under the panel lock and renders it after.
  template <typename Change>
  void change_panel(Change&& change) {
    std::optional<core::PanelView> view;
    {
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      // The change runs with mutex_ held, so it must not call a method that locks it again.
      change(*panel_);
      view = core::build_panel_view(panel_->panel);
    }
    render(*view);
  }

  // Starts the lookup of the session with this generation and the task that
  // reads its updates, without the panel lock (a task may take its first
  // step at once); the handles join the session unless it was replaced
  // meanwhile.
  void start_lookup(std::uint64_t generation, lookup::LookupRequest request,
                    const core::Settings& settings) {
    auto stream = state_.engine->start_lookup(
        std::move(request), {settings.answer_language, settings.second_answer_language});
    TaskHandle reader = state_.runtime->spawn(read_updates(
        shared_from_this(), state_.shared_from_this(), generation, std::move(stream.updates)));
    std::lock_guard lock(mutex_);
    // If a capture replaces generation 5 with 6 before this lock is taken, the new session must
    // not get these handles. Both tasks of 5 are aborted here, since no session would hold them to
    // abort later.
    if (panel_ && panel_->generation == generation) {
      panel_->engine_task = stream.handle;
      panel_->reader_task = reader;
    } else {
      stream.handle.abort();
      reader.abort();
    }
  }

  // The flow has just a reference to the state, so the task takes a shared pointer to each and
  // keeps both alive across its waits. Being static, it works through these parameters and not
  // through a bare this.
  static Task<void> read_updates(std::shared_ptr<BasicFlow> self, std::shared_ptr<AppState> state,
                                 std::uint64_t generation, Receiver<core::LookupUpdate> updates) {
    bool requested = false;
    for (;;) {
      auto update = co_await updates.recv();
      if (!update) co_return;
      // Remembers whether the service was asked. An answer that comes without this update is shown
      // but not recorded.
      if (std::holds_alternative<core::LookupUpdate::Requesting>(update->value)) requested = true;
      core::PanelView view;
      std::optional<core::LookupResult> finished;
      Capture capture;
      {
        std::lock_guard lock(self->mutex_);
        // A closed, replaced or retried panel ends the reader at its next update, before that
        // update can touch the new state.
        if (!self->panel_ || self->panel_->generation != generation) co_return;
        self->panel_->panel.apply_update(*update);
        view = core::build_panel_view(self->panel_->panel);
        if (auto* done = std::get_if<core::LookupUpdate::Done>(&update->value)) {
          // Result and capture are copied under the lock because the session may be gone by the
          // time they are recorded.
          finished = done->result;
          capture = self->panel_->capture;
        }
      }
      self->render(view);
      if (finished && requested) {
        // The page has the answer by now, so a slow write doesn't delay it. Further updates wait
        // until the write has ended.
        auto recording = record(state, std::move(*finished), std::move(capture));
        co_await std::move(recording);
      }
    }
  }

  // Keeps a finished answer of the service in the history and shows it
  // among the tray's recent lookups.
  static Task<void> record(std::shared_ptr<AppState> state, core::LookupResult result,
                           Capture capture) {
    // Read when the answer arrives, so switching the history off during a lookup already applies
    // to it.
    if (current_settings(*state).history_retention == core::HistoryRetention::none) co_return;
    // Taken before the job is queued, so waiting for a free thread doesn't shift the entry's time.
    const std::int64_t now = state->runtime->clock().now_unix_millis();
    // The job owns its data and a share of the state, since it runs apart from this task and must
    // not depend on the panel.
    auto job = [state, result = std::move(result), capture = std::move(capture), now] {
      return store::History(*state->store)
          .record(result, capture.request.method, capture.request.source, now);
    };
    auto recorded = co_await state->runtime->run_blocking(std::move(job));
    // Both the run of the job and the write inside it have to succeed. Otherwise the tray stays as
    // it was and the failure is just logged.
    if (recorded && *recorded) {
      app::refresh_tray(*state);
    } else {
      log::warn("couldn't record the lookup in the history");
    }
  }

  void clear_copied(std::uint64_t generation, std::uint64_t copy) {
    std::optional<core::PanelView> view;
    {
      std::lock_guard lock(mutex_);
      // The generation covers a retry or a new capture during the wait, the copy number a later
      // copy in the same panel.
      if (!panel_ || panel_->generation != generation || state_.copy_generation != copy) return;
      panel_->panel.toast.reset();
      view = core::build_panel_view(panel_->panel);
    }
    render(*view);
  }

  App& app_;
  AppState& state_;
  std::mutex mutex_;  // the panel lock; also guards the toast's size
  // Empty while no panel is shown.
  std::optional<Session> panel_;
  shell::LogicalSize toast_size_ = kDefaultToastSize;
  // Number of the latest toast. Atomic because the timers read it without the lock.
  std::atomic<std::uint64_t> toast_shows_{0};
};

// Holds the state weakly while it waits for input, so the dispatcher doesn't keep it alive. The
// strong pointer lasts for the handling of one event. The loop ends when the receiver yields no
// event or the state is gone.
Task<void> dispatch_input(std::weak_ptr<AppState> weak, InputReceiver events) {
  for (;;) {
    auto event = co_await next_input_event(events);
    if (!event) co_return;
    auto state = weak.lock();
    if (!state) co_return;
    switch (event->kind) {
      case InputEventKind::ForegroundChanged:
        state->last_foreign_window = event->window;
        break;
      case InputEventKind::Escape:
        // Goes to hide_panel, which also copes with no panel being open.
        state->flow->escape_panel();
        break;
      default:
        break;  // taps, holds and shortcuts need the capture flow
    }
  }
}

}  // namespace

// Both arguments have to outlive the flow, which stores plain references to them.
std::shared_ptr<Flow> make_basic_flow(App& app, AppState& state) {
  return std::make_shared<BasicFlow>(app, state);
}

void start_basic_input_dispatcher(const std::shared_ptr<AppState>& state, InputReceiver events) {
  // The shared pointer becomes a weak one in this call, and the function returns without waiting
  // for the loop.
  state->runtime->spawn(dispatch_input(state, std::move(events)));
}

}  // namespace quarn::app
