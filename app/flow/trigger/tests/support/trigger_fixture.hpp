#pragma once
// The trigger half on the headless shell, the platform fakes and a virtual
// clock: the program's windows created as start-up creates them, a panel
// half that records what it is asked (and places windows for real), the
// recording flow for the pause and the save, and the dispatcher reading the
// same input channel the hook and hotkey threads send on.

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "quarn/app/flow/trigger/input_dispatcher.hpp"
#include "quarn/app/flow/trigger/trigger_flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/app/testing/recording_flow.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/input/fake/uia_client.hpp"
#include "quarn/shell/headless_shell.hpp"

namespace quarn::app::testing {

// The panel half as the trigger half sees it: one line per call, a panel
// the test puts up, and window placement through the platform layer.
class RecordingPresenter final : public PanelPresenter {
 public:
  void attach(AppState& state) { state_ = &state; }

  void show_capture(Capture capture) override { record_capture(std::move(capture), false); }
  void show_tap_capture(Capture capture) override { record_capture(std::move(capture), true); }
  void panel_window_moved(double x, double y) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("panel_window_moved {} {}", x, y));
  }
  void record_capture(Capture capture, bool hover) {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("show_capture \"{}\" hover={}", capture.request.text, hover));
    captures_.push_back(std::move(capture));
  }
  void show_toast(const std::string& text, Point point) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(fmt::format("show_toast \"{}\" at {} {}", text, point.x, point.y));
  }
  bool panel_visible() override { return panel_geometry().has_value(); }
  bool panel_pinned() override {
    auto panel = panel_geometry();
    return panel && panel->pinned;
  }
  bool point_over_panel(Point point) override {
    auto panel = panel_geometry();
    return panel && panel->window.x <= point.x && point.x < panel->window.right() &&
           panel->window.y <= point.y && point.y < panel->window.bottom();
  }
  void hide_panel() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("hide_panel");
    panel_.reset();
  }
  void escape_panel() override {
    std::lock_guard lock(mutex_);
    calls_.push_back("escape_panel");
  }
  std::optional<PanelGeometry> panel_geometry() override {
    std::lock_guard lock(mutex_);
    return panel_;
  }
  void set_window_bounds(const std::string& label, const core::ScreenRect& rect,
                         double scale) override {
    {
      std::lock_guard lock(mutex_);
      placements_.push_back(fmt::format("{} {} {} {} {} scale={}", label, rect.x, rect.y,
                                        rect.width, rect.height, scale));
    }
    apply_window_rect(label, rect);
  }

  // A panel is up at `window` (physical pixels) for a word at `anchor`.
  void put_panel(PanelGeometry panel) {
    std::lock_guard lock(mutex_);
    panel_ = panel;
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The windows placed through set_window_bounds, one line each.
  std::vector<std::string> placements() const {
    std::lock_guard lock(mutex_);
    return placements_;
  }
  std::vector<Capture> captures() const {
    std::lock_guard lock(mutex_);
    return captures_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
    captures_.clear();
    placements_.clear();
  }

 private:
  void apply_window_rect(const std::string& label, const core::ScreenRect& rect) {
    if (state_) set_window_rect(*state_->platform, *state_->shell, label, rect);
  }

  AppState* state_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;  // every call but set_window_bounds
  std::vector<std::string> placements_;
  std::vector<Capture> captures_;
  std::optional<PanelGeometry> panel_;
};

// A focus that records the windows brought to the front; this program's
// windows belong to process 77.
class RecordingFocus final : public DesktopFocus {
 public:
  static constexpr std::uint32_t kOwnProcess = 77;
  bool bring_to_front(std::uint64_t window) override {
    std::lock_guard lock(mutex_);
    fronted_.push_back(window);
    return true;
  }
  std::uint32_t own_process_id() override { return kOwnProcess; }
  std::vector<std::uint64_t> fronted() const {
    std::lock_guard lock(mutex_);
    return fronted_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::uint64_t> fronted_;
};

// Holds every recognition in one language until release(), so that a test
// can act while a capture job is running on the blocking pool.
class RecognitionGate {
 public:
  explicit RecognitionGate(FakePlatform& fake, const std::string& tag = "en-US")
      : go_on_(release_.get_future().share()), has_started_(started_->get_future()) {
    fake.recognizer->respond(
        tag, [read = fake.screen->reader(), go_on = go_on_, started = started_, once = once_](
                 const core::BgraImage& image, const ocr::RowSpan& rows,
                 const media::RecognitionLimit& limit) {
          if (!once->exchange(true)) started->set_value();
          go_on.wait();
          return read(image, rows, limit);
        });
  }
  ~RecognitionGate() { release(); }
  void wait_started() { has_started_.wait(); }
  void release() {
    if (!released_.exchange(true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> go_on_;
  std::shared_ptr<std::promise<void>> started_ = std::make_shared<std::promise<void>>();
  std::shared_ptr<std::atomic<bool>> once_ = std::make_shared<std::atomic<bool>>(false);
  std::future<void> has_started_;
  std::atomic<bool> released_{false};
};

inline RuntimeOptions trigger_runtime(std::shared_ptr<VirtualClock> clock) {
  RuntimeOptions options;
  options.worker_threads = 0;
  options.blocking_threads = 4;
  options.clock = std::move(clock);
  return options;
}

class TriggerFixture {
 public:
  explicit TriggerFixture(FakePlatformOptions options = {})
      : fake(std::move(options)),
        clock(VirtualClock::create(1'767'225'600'000)),
        runtime(trigger_runtime(clock)),
        shell(runtime) {
    auto [sender, receiver] = input_event_channel();
    events = sender;
    state = std::make_shared<AppState>();
    state->shell = &shell;
    state->runtime = &runtime;
    state->platform = fake.start(std::move(sender));
    state->platform->uia = uia;
    state->flow = flow;
    state->ui_languages = {"en-US"};
    {
      std::unique_lock lock(state->settings_lock);
      state->settings.answer_language = "de";
      state->settings.second_answer_language = "en";
      state->settings.reading_languages = {"en"};
    }
    presenter.attach(*state);
    for (const char* label : {"panel", "toast", "overlay"}) create_hidden_window(label);
    triggers = make_trigger_flow(*state, presenter, *flow, focus);
    dispatcher = runtime.spawn(run_input_dispatcher(triggers, std::move(receiver)));
  }

  ~TriggerFixture() {
    dispatcher.abort();
    events = {};
  }

  void create_hidden_window(const std::string& label) {
    shell::WindowOptions options;
    options.page = "/" + label + ".html";
    options.visible = false;
    options.focus_on_show = false;
    ASSERT_TRUE(shell.create_window(label, options).has_value());
    std::lock_guard lock(state->platform->window_handles_lock);
    state->platform->window_handles[label] = *shell.native_window_id(label);
  }

  template <typename Edit>
  void edit_settings(Edit&& edit) {
    std::unique_lock lock(state->settings_lock);
    edit(state->settings);
  }

  // Sends the event as the hook or hotkey thread would and lets it through.
  void send(const InputEvent& event) {
    events.send(event);
    shell.pump();
  }
  // Moves the virtual clock on, running what falls due, then the UI queue.
  void advance(std::chrono::milliseconds duration) {
    runtime.advance(duration);
    shell.pump();
  }
  void settle() { shell.pump(); }

  bool visible(const std::string& label) const {
    const shell::HeadlessWindow* window = shell.window(label);
    return window && window->visible;
  }
  std::vector<std::string> event_names_to(const std::string& label) const {
    std::vector<std::string> names;
    for (const auto& sent : shell.sent_to(label)) names.push_back(sent.event);
    return names;
  }
  // The log lines' messages and fields, without the time and level.
  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    for (const std::string& line : log.lines()) {
      const auto level_end = line.find("INFO ");
      const auto warn_end = line.find("WARN ");
      const auto at = level_end != std::string::npos ? level_end : warn_end;
      lines.push_back(at == std::string::npos ? line : line.substr(at + 5));
    }
    return lines;
  }
  std::vector<input::HookCommand> pointer_watch_commands() const {
    std::vector<input::HookCommand> watch;
    fake.input.hook->settle();
    for (const auto& command : fake.input.hook->applied_commands()) {
      if (command.kind == input::HookCommand::Kind::SetPointerWatch) watch.push_back(command);
    }
    return watch;
  }

  // Destroyed last: the presenter, flow and focus outlive every task.
  RecordingPresenter presenter;
  std::shared_ptr<RecordingFlow> flow = std::make_shared<RecordingFlow>();
  std::shared_ptr<RecordingFocus> focus = std::make_shared<RecordingFocus>();
  std::shared_ptr<input::fake::ScriptedUiaClient> uia =
      std::make_shared<input::fake::ScriptedUiaClient>();
  log::Capture log;
  FakePlatform fake;
  std::shared_ptr<AppState> state;
  std::shared_ptr<VirtualClock> clock;
  Runtime runtime;
  shell::HeadlessShell shell;
  InputSender events;
  std::shared_ptr<ProgramTriggers> triggers;
  TaskHandle dispatcher;
};

}  // namespace quarn::app::testing
