#include "quarn/app/basic_flow.hpp"

#include <algorithm>
#include <cmath>

#include "panel_json.hpp"
#include "quarn/app/app.hpp"
#include "quarn/app/platform.hpp"
#include "quarn/app/state.hpp"
#include "quarn/app/tray.hpp"
#include "quarn/app/windows.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/core/chord.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/panel_view.hpp"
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
constexpr double kMoveThreshold = 2.0;
constexpr shell::LogicalSize kToastSize{280, 56};
const MonitorGeometry kFallbackMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};

constexpr std::string_view kAreaUnavailable = "Quarn can't read an area yet";
constexpr std::string_view kScreenUnavailable = "Quarn can't translate on screen yet";
constexpr std::string_view kSelectionUnavailable = "Quarn can't look up a selection yet";

std::string model_payload(const core::PanelView& view) {
  return json::write(nlohmann::json{{"model", panel_view_json(view)}});
}

// Below the word when there is room in the work area, else above it; kept
// inside the work area.
core::ScreenRect place_beside(const core::ScreenRect& anchor, const MonitorGeometry& monitor,
                              double width, double height) {
  const double scale = monitor.scale > 0 ? monitor.scale : 1.0;
  const double w = width * scale, h = height * scale, gap = kPanelGap * scale;
  const auto& area = monitor.work_area;
  double x = std::clamp(anchor.x, area.x, std::max(area.x, area.x + area.width - w));
  double y = anchor.y + anchor.height + gap;
  if (y + h > area.y + area.height) y = anchor.y - gap - h;
  y = std::clamp(y, area.y, std::max(area.y, area.y + area.height - h));
  return {x, y, w, h};
}

HotkeyStatus unavailable_status(const std::string& chord) {
  return HotkeyStatus{chord, false, std::string(kNoHotkeyService)};
}

HotkeyStatuses unavailable_statuses(const core::GestureSettings& gestures) {
  return HotkeyStatuses{
      unavailable_status(gestures.selection_hotkey), unavailable_status(gestures.area_hotkey),
      unavailable_status(gestures.screen_hotkey), unavailable_status(gestures.save_hotkey)};
}

class BasicFlow final : public Flow, public std::enable_shared_from_this<BasicFlow> {
 public:
  BasicFlow(App& app, AppState& state) : app_(app), state_(state) {}

  bool is_paused() override {
    auto until = current_settings(state_).paused_until;
    return until && *until > app_.runtime().clock().now_unix_millis();
  }

  void apply_settings(const std::optional<core::Settings>& previous) override {
    core::Settings settings = current_settings(state_);
    if (!previous || previous->gestures != settings.gestures) {
      std::lock_guard lock(state_.hotkeys_lock);
      state_.hotkeys = unavailable_statuses(settings.gestures);
    }
    if (!previous || previous->history_retention != settings.history_retention) {
      apply_retention(settings.history_retention);
    }
    if (previous && previous->launch_at_login != settings.launch_at_login) {
      log::warn("launch at login unavailable: not built for this system yet");
    }
    if (previous && previous->appearance != settings.appearance) {
      std::string theme = theme_payload(settings.appearance);
      for (const char* label :
           {"panel", "toast", "overlay", "notebook", "settings", "onboarding"}) {
        state_.shell->emit_to(label, "panel:theme", theme);
      }
    }
    refresh_tray(state_);
  }

  void set_paused_until(bool paused, std::int64_t until_ms) override {
    core::Settings previous;
    {
      std::lock_guard commit(state_.settings_commit_lock);
      previous = current_settings(state_);
      core::Settings next = previous;
      next.paused_until = paused ? std::optional<std::int64_t>(until_ms) : std::nullopt;
      if (auto saved = state_.store->save_settings(next); !saved) {
        log::warn("couldn't save the pause: " + saved.error().display());
        return;
      }
      std::unique_lock write(state_.settings_lock);
      state_.settings = std::move(next);
    }
    apply_settings(previous);
    if (!paused) return;
    hide_panel();
    if (until_ms == kPauseWithoutEnd) return;
    state_.runtime->spawn([self = shared_from_this(), until_ms]() -> Task<void> {
      Clock& clock = self->app_.runtime().clock();
      auto left = std::chrono::milliseconds(until_ms - clock.now_unix_millis());
      co_await clock.sleep(left);
      self->apply_settings(current_settings(self->state_));
    });
  }

  HotkeyStatuses hotkey_statuses() override {
    std::lock_guard lock(state_.hotkeys_lock);
    if (!state_.hotkeys) return unavailable_statuses(current_settings(state_).gestures);
    return *state_.hotkeys;
  }

  void set_hotkey_recording(bool recording) override {
    auto gestures = current_settings(state_).gestures;
    std::lock_guard lock(state_.hotkeys_lock);
    if (recording) {
      state_.hotkeys.reset();
    } else {
      state_.hotkeys = unavailable_statuses(gestures);
    }
  }

  Result<void, std::string> record_hotkey(const std::string& chord) override {
    if (!core::parse_hotkey_chord(chord)) return fail(chord + " isn't a valid shortcut");
    return {};  // no hotkey service runs, so nothing can collide
  }

  std::vector<std::string> installed_ocr_languages() override {
    return state_.platform->installed_ocr_languages();
  }
  void refresh_ocr_languages() override { state_.platform->refresh_ocr_languages(); }

  void start_input_dispatcher(Receiver<InputEvent> events) override {
    state_.runtime->spawn(
        [self = shared_from_this(), events = std::move(events)]() mutable -> Task<void> {
          for (;;) {
            auto event = co_await events.recv();
            if (!event) break;
            self->dispatch(*event);
          }
        });
  }

  // --- the panel

  void show_panel_for_capture(Capture capture, core::ScreenRect anchor, MonitorGeometry monitor,
                              bool tap) override {
    core::Settings settings = current_settings(state_);
    const std::uint64_t generation = ++state_.generation;
    Session session{generation,
                    core::PanelState(generation, capture.text, capture.sentence,
                                     settings.answer_language, settings.second_answer_language),
                    std::move(capture),
                    anchor,
                    monitor,
                    {},
                    tap,
                    {},
                    {}};
    session.panel.reading_languages = core::resolve_reading_languages(
        settings.reading_languages, state_.ui_languages, settings.answer_language);
    session.panel.save_hotkey_label = settings.gestures.save_hotkey;
    session.panel.signed_in = state_.platform->token_store->read().has_value();
    core::PanelView view = core::build_panel_view(session.panel);
    session.window = place_beside(anchor, monitor, view.width, kPanelHeight);
    core::ScreenRect window = session.window;
    core::LookupRequest request = lookup_request(session.capture);
    {
      std::lock_guard lock(mutex_);
      if (panel_) panel_->abort();
      panel_ = std::move(session);
    }
    // The page hears of the new panel before any of its lookup's updates,
    // which may follow at once on another thread.
    state_.shell->emit_to("panel", "panel:show", model_payload(view));
    state_.shell->emit_to("panel", "panel:theme", theme_payload(settings.appearance));
    on_ui([window, width = view.width](shell::Shell& shell) {
      (void)shell.move_window("panel", {static_cast<std::int32_t>(std::lround(window.x)),
                                        static_cast<std::int32_t>(std::lround(window.y))});
      (void)shell.resize_window("panel", {width, kPanelHeight});
      (void)shell.show_window("panel");
    });
    start_lookup(generation, std::move(request), settings);
  }

  void hide_panel() override {
    std::optional<Session> old;
    {
      std::lock_guard lock(mutex_);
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
    return PanelGeometry{panel_->window,
                         panel_->anchor,
                         panel_->monitor.bounds,
                         panel_->monitor.work_area,
                         panel_->monitor.scale,
                         panel_->panel.pinned,
                         panel_->tap};
  }

  void panel_moved(Point position) override {
    std::optional<core::PanelView> view;
    {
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
      auto monitor = state_.platform->system->monitor_at_point(window.x + window.width * 0.5,
                                                               window.y + window.height * 0.5);
      panel_->monitor = monitor
                            ? MonitorGeometry{monitor->bounds, monitor->work_area, monitor->scale}
                            : kFallbackMonitor;
      if (panel_->panel.pinned) return;
      panel_->panel.pinned = true;
      view = core::build_panel_view(panel_->panel);
    }
    state_.shell->emit_to("panel", "panel:update", model_payload(*view));
  }

  void retry_lookup(bool flip) override {
    core::Settings settings = current_settings(state_);
    std::optional<core::PanelView> view;
    std::uint64_t generation = 0;
    core::LookupRequest request;
    {
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      if (flip) {
        auto target =
            core::flip_target_language(panel_->panel.target_language, settings.answer_language,
                                       settings.second_answer_language);
        if (!target) return;
        panel_->capture.target_language = *target;
      }
      panel_->abort();
      generation = panel_->generation = ++state_.generation;
      panel_->panel.reset_answer(generation);
      request = lookup_request(panel_->capture);
      view = core::build_panel_view(panel_->panel);
    }
    state_.shell->emit_to("panel", "panel:update", model_payload(*view));
    start_lookup(generation, std::move(request), settings);
  }

  void request_explanation(std::uint64_t, bool) override {}  // no drawer yet
  void save_current_term() override {}                       // no notebook saves yet

  void mark_copied() override {
    std::optional<core::PanelView> view;
    std::uint64_t generation = 0, copy = 0;
    {
      std::lock_guard lock(mutex_);
      if (!panel_) return;
      copy = ++state_.copy_generation;
      generation = panel_->generation;
      panel_->panel.toast = "Copied";
      view = core::build_panel_view(panel_->panel);
    }
    state_.shell->emit_to("panel", "panel:update", model_payload(*view));
    state_.runtime->spawn([self = shared_from_this(), generation, copy]() -> Task<void> {
      co_await self->app_.runtime().clock().sleep(kCopiedShown);
      self->clear_copied(generation, copy);
    });
  }

  void speak_aloud(const std::string&, const std::string&) override {}  // no speech service

  // --- overlay, toast and screen translation

  void show_overlay(Point point, bool, OverlayMode mode) override {
    show_toast(std::string(mode == OverlayMode::area ? kAreaUnavailable : kScreenUnavailable),
               point);
  }
  void cancel_overlay() override {
    on_ui([](shell::Shell& shell) { (void)shell.hide_window("overlay"); });
  }
  void complete_area_selection(double, double, double, double) override { cancel_overlay(); }

  void show_toast(const std::string& text, Point point) override {
    const std::uint64_t shown = ++toast_shows_;
    state_.shell->emit_to("toast", "toast:show", json::write(nlohmann::json{{"text", text}}));
    on_ui([point](shell::Shell& shell) {
      (void)shell.move_window("toast", {static_cast<std::int32_t>(std::lround(point.x + 12)),
                                        static_cast<std::int32_t>(std::lround(point.y + 16))});
      (void)shell.resize_window("toast", kToastSize);
      (void)shell.show_window("toast");
    });
    state_.runtime->spawn([self = shared_from_this(), shown]() -> Task<void> {
      co_await self->app_.runtime().clock().sleep(kToastShown);
      if (self->toast_shows_ != shown) co_return;
      self->on_ui([](shell::Shell& shell) { (void)shell.hide_window("toast"); });
    });
  }

  void close_screen_translation() override {}  // no screen translation opens in this flow

  void start_selection_lookup(bool) override {
    if (is_paused()) return;
    show_toast(std::string(kSelectionUnavailable),
               state_.platform->system->cursor_position().value_or(Point{0, 0}));
  }

 private:
  struct Session {
    std::uint64_t generation = 0;
    core::PanelState panel;
    Capture capture;
    core::ScreenRect anchor;
    MonitorGeometry monitor;
    core::ScreenRect window;  // physical pixels
    bool tap = false;
    TaskHandle engine_task;
    TaskHandle reader_task;

    void abort() const {
      if (engine_task.valid()) engine_task.abort();
      if (reader_task.valid()) reader_task.abort();
    }
  };

  // Runs window work on the UI thread while the state lives.
  void on_ui(std::move_only_function<void(shell::Shell&)> work) {
    state_.shell->post_to_ui([weak = state_.weak_from_this(), work = std::move(work)]() mutable {
      if (auto state = weak.lock()) work(*state->shell);
    });
  }

  std::string theme_payload(core::Appearance appearance) const {
    // Without the desktop's preference the system appearance is light.
    bool dark = appearance == core::Appearance::dark;
    return std::string("{\"dark\":") + (dark ? "true" : "false") + ",\"reduceTransparency\":false}";
  }

  void apply_retention(core::HistoryRetention retention) {
    store::History history(*state_.store);
    auto removed = retention == core::HistoryRetention::none
                       ? history.clear()
                       : history.purge_expired(retention, app_.runtime().clock().now_unix_millis());
    if (removed && *removed > 0) state_.engine->clear_cache();
  }

  void dispatch(const InputEvent& event) {
    switch (event.kind) {
      case InputEvent::Kind::foreground_changed:
        state_.last_foreign_window = event.window;
        break;
      case InputEvent::Kind::escape:
        escape_panel();
        break;
      default:
        break;  // taps, holds and shortcuts need the capture flow
    }
  }

  static core::LookupRequest lookup_request(const Capture& capture) {
    return core::LookupRequest{capture.text, capture.sentence, capture.target_language};
  }

  // Starts the lookup of the session with this generation and the task that
  // reads its updates, without the panel lock (a task may take its first
  // step at once); the handles join the session unless it was replaced
  // meanwhile.
  void start_lookup(std::uint64_t generation, core::LookupRequest request,
                    const core::Settings& settings) {
    auto stream = state_.engine->start_lookup(
        std::move(request), {settings.answer_language, settings.second_answer_language});
    TaskHandle reader = state_.runtime->spawn(read_updates(
        shared_from_this(), state_.shared_from_this(), generation, std::move(stream.updates)));
    std::lock_guard lock(mutex_);
    if (panel_ && panel_->generation == generation) {
      panel_->engine_task = stream.handle;
      panel_->reader_task = reader;
    } else {
      stream.handle.abort();
      reader.abort();
    }
  }

  static Task<void> read_updates(std::shared_ptr<BasicFlow> self, std::shared_ptr<AppState> state,
                                 std::uint64_t generation, Receiver<core::LookupUpdate> updates) {
    bool requested = false;
    for (;;) {
      auto update = co_await updates.recv();
      if (!update) co_return;
      if (std::holds_alternative<core::LookupUpdate::Requesting>(update->value)) requested = true;
      core::PanelView view;
      std::optional<core::LookupResult> finished;
      Capture capture;
      {
        std::lock_guard lock(self->mutex_);
        if (!self->panel_ || self->panel_->generation != generation) co_return;
        self->panel_->panel.apply_update(*update);
        view = core::build_panel_view(self->panel_->panel);
        if (auto* done = std::get_if<core::LookupUpdate::Done>(&update->value)) {
          finished = done->result;
          capture = self->panel_->capture;
        }
      }
      state->shell->emit_to("panel", "panel:update", model_payload(view));
      if (finished && requested) {
        auto recording = record(state, std::move(*finished), std::move(capture));
        co_await std::move(recording);
      }
    }
  }

  // Keeps a finished answer of the service in the history and shows it
  // among the tray's recent lookups.
  static Task<void> record(std::shared_ptr<AppState> state, core::LookupResult result,
                           Capture capture) {
    if (current_settings(*state).history_retention == core::HistoryRetention::none) co_return;
    const std::int64_t now = state->runtime->clock().now_unix_millis();
    auto job = [state, result = std::move(result), capture = std::move(capture), now] {
      return store::History(*state->store)
          .record(result, capture.method, lookup_source_from_window(capture.source), now);
    };
    auto recorded = co_await state->runtime->run_blocking(std::move(job));
    if (recorded && *recorded) {
      refresh_tray(*state);
    } else {
      log::warn("couldn't record the lookup in the history");
    }
  }

  void clear_copied(std::uint64_t generation, std::uint64_t copy) {
    std::optional<core::PanelView> view;
    {
      std::lock_guard lock(mutex_);
      if (!panel_ || panel_->generation != generation || state_.copy_generation != copy) return;
      panel_->panel.toast.reset();
      view = core::build_panel_view(panel_->panel);
    }
    state_.shell->emit_to("panel", "panel:update", model_payload(*view));
  }

  App& app_;
  AppState& state_;
  std::mutex mutex_;  // the panel lock
  std::optional<Session> panel_;
  std::atomic<std::uint64_t> toast_shows_{0};
};

}  // namespace

std::shared_ptr<Flow> make_basic_flow(App& app, AppState& state) {
  return std::make_shared<BasicFlow>(app, state);
}

}  // namespace quarn::app
