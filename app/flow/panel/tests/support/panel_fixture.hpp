#pragma once
// The panel half of the flow on the headless shell for the panel's tests: a
// runtime without worker threads on a virtual clock, a real store file, the
// platform fakes, the panel and toast windows, the real lookup engine over a
// provider that streams scripted answers one piece per 10 ms of virtual time,
// and the fake account driver. A trigger half stand-in tells whether the
// overlay or a screen translation is open; a flow stand-in is the state's
// Flow (the program's Flow hands the panel's operations to the panel half).

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/model/flow_seams.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/testing/fake_account.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/app/testing/flow_fixture.hpp"
#include "quarn/base/clock.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/store.hpp"

namespace quarn::app::testing {

inline constexpr std::chrono::milliseconds kStreamStep{10};

// One line of a streamed word answer.
inline std::string field_line(std::string_view field, std::string_view value) {
  return nlohmann::json{{"field", field}, {"value", value}}.dump() + "\n";
}

// Answers by the looked-up text: each delta after kStreamStep of the
// runtime's clock. Counts what it was asked.
class ScriptedProvider final : public lookup::LookupProvider {
 public:
  struct Reply {
    std::vector<std::string> deltas{};
    std::string conversation{};                  // sent after the deltas when not empty
    std::optional<core::LookupError> failure{};  // the outcome after the deltas
  };

  explicit ScriptedProvider(Runtime& runtime) : runtime_(&runtime) {}

  void answer(const std::string& text, Reply reply) {
    std::lock_guard lock(mutex_);
    replies_[text] = std::move(reply);
  }
  void explanation(Reply reply) { answer(kExplanation, std::move(reply)); }
  std::vector<std::string> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

  std::string name() const override { return "Quarn"; }
  lookup::ProviderOperation lookup_word(const lookup::WordRequest& request,
                                        lookup::StreamSink sink) const override {
    return play(request.text + " -> " + request.target_language, request.text, std::move(sink));
  }
  lookup::ProviderOperation translate(const lookup::TranslateRequest& request,
                                      lookup::StreamSink sink) const override {
    return play(request.text + " -> " + request.target_language, request.text, std::move(sink));
  }
  lookup::ProviderOperation translate_page(const lookup::PageRequest&,
                                           lookup::StreamSink sink) const override {
    return play("page", "page", std::move(sink));
  }
  lookup::ProviderOperation explain(const lookup::ExplainRequest& request,
                                    lookup::StreamSink sink) const override {
    return play("explain " + request.question.value_or(request.text), kExplanation,
                std::move(sink));
  }

 private:
  static constexpr const char* kExplanation = "(explanation)";

  lookup::ProviderOperation play(std::string question, const std::string& key,
                                 lookup::StreamSink sink) const {
    Reply reply;
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(std::move(question));
      if (auto found = replies_.find(key); found != replies_.end()) reply = found->second;
    }
    return stream(runtime_, std::move(reply), std::move(sink));
  }

  static lookup::ProviderOperation stream(Runtime* runtime, Reply reply, lookup::StreamSink sink) {
    for (const std::string& delta : reply.deltas) {
      co_await runtime->clock().sleep(kStreamStep);
      sink(lookup::StreamEvent{lookup::StreamEvent::Delta{delta}});
    }
    if (!reply.conversation.empty()) {
      sink(lookup::StreamEvent{lookup::StreamEvent::Conversation{reply.conversation}});
    }
    if (reply.failure) co_return fail(*reply.failure);
    if (reply.deltas.empty()) co_return fail(core::LookupError::empty_response());
    co_return Result<void, core::LookupError>{};
  }

  Runtime* runtime_;
  mutable std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  mutable std::vector<std::string> asked_;
};

// What the trigger half tells the panel half, as the test sets it.
class StubTrigger final : public TriggerFlow {
 public:
  bool overlay_open = false;
  bool screen_open = false;

  void show_overlay(Point, bool, OverlayMode) override {}
  void cancel_overlay() override {}
  void complete_area_selection(double, double, double, double) override {}
  bool overlay_active() override { return overlay_open; }
  std::optional<std::string> overlay_replay() override { return {}; }
  void close_screen_translation() override {}
  bool screen_translation_open() override { return screen_open; }
  ScreenTranslationTexts screen_translation_texts() override { return {}; }
  std::optional<ScreenTranslationReplay> screen_translation_replay() override { return {}; }
  void start_selection_lookup(bool) override {}
};

inline RuntimeOptions panel_runtime(std::shared_ptr<VirtualClock> clock) {
  RuntimeOptions options;
  options.worker_threads = 0;
  options.blocking_threads = 2;
  options.clock = std::move(clock);
  return options;
}

// A capture of `text` with its anchor at (x, y) on the first monitor.
inline Capture capture_of(std::string text, std::optional<std::string> context = std::nullopt,
                          core::ScreenRect anchor = {600, 400, 60, 20}) {
  Capture capture;
  capture.request.text = std::move(text);
  capture.request.context_sentence = std::move(context);
  capture.request.source = store::LookupSource{"notes.exe", "Notes", "notes.txt", std::nullopt};
  capture.request.method = store::CaptureMethod::Uia;
  capture.anchor = anchor;
  return capture;
}

class PanelFixture {
 public:
  explicit PanelFixture(std::shared_ptr<lookup::LookupEngine> engine = nullptr)
      : clock(VirtualClock::create(kStartMillis)), runtime(panel_runtime(clock)), shell(runtime) {
    auto opened = store::Store::open((folder.path() / "quarn.db").string());
    EXPECT_TRUE(opened.has_value());
    state = std::make_shared<AppState>();
    state->shell = &shell;
    state->runtime = &runtime;
    state->platform = fake.start();
    state->store = opened ? *opened : nullptr;
    state->account = account;
    state->ui_languages = {"en-US"};
    state->engine = engine ? std::move(engine)
                           : lookup::LookupEngine::create(runtime, provider, nullptr, nullptr);
    core::Settings settings;
    settings.answer_language = "zh-Hans";
    settings.second_answer_language = "en";
    state->settings = settings;
    flow = std::make_shared<PanelFlow>(state);
    flow->set_trigger(trigger);
    flow->set_tray_refresher([this] { ++tray_refreshes; });
    state->flow = stub_flow;
    for (const char* label : {"panel", "toast", "notebook"}) add_window(label);
  }
  ~PanelFixture() {
    flow->hide_panel();
    runtime.run_until_idle();
    state.reset();
  }

  void add_window(const std::string& label) {
    shell::WindowOptions options;
    options.page = "/" + label + ".html";
    options.visible = false;
    options.focus_on_show = false;
    EXPECT_TRUE(shell.create_window(label, options).has_value());
    std::lock_guard lock(state->platform->window_handles_lock);
    state->platform->window_handles[label] = *shell.native_window_id(label);
  }

  // Runs what is ready now, without moving the clock.
  void pump() { shell.pump(); }
  // Moves the virtual clock on, running what falls due, then the UI queue.
  void advance(std::chrono::milliseconds duration) {
    runtime.advance(duration);
    shell.pump();
  }

  // The panel page's events (name and parsed payload), and forgetting them.
  std::vector<std::pair<std::string, nlohmann::json>> panel_events() const {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    for (const shell::SentEvent& sent : shell.sent_to("panel")) {
      events.emplace_back(sent.event, nlohmann::json::parse(sent.payload_json));
    }
    return events;
  }
  std::vector<std::string> panel_event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : panel_events()) names.push_back(name);
    return names;
  }
  // The model of the last "panel:show" or "panel:update".
  nlohmann::json last_model() const {
    nlohmann::json model;
    for (const auto& [name, payload] : panel_events()) {
      if (name == "panel:show" || name == "panel:update") model = payload["model"];
    }
    return model;
  }
  std::vector<bool> pointer_watch_commands() {
    fake.input.hook->settle();
    std::vector<bool> values;
    for (const input::HookCommand& command : fake.input.hook->applied_commands()) {
      if (command.kind == input::HookCommand::Kind::SetPointerWatch)
        values.push_back(command.value);
    }
    return values;
  }
  std::size_t history_rows() { return store::History(*state->store).recent(100)->size(); }

  ScratchFolder folder;
  std::shared_ptr<VirtualClock> clock;
  Runtime runtime;
  shell::HeadlessShell shell;
  FakePlatform fake;
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>(runtime);
  std::shared_ptr<FakeAccountDriver> account = std::make_shared<FakeAccountDriver>();
  std::shared_ptr<StubTrigger> trigger = std::make_shared<StubTrigger>();
  std::shared_ptr<AppState> state;
  std::shared_ptr<StubFlow> stub_flow = std::make_shared<StubFlow>();
  std::shared_ptr<PanelFlow> flow;
  int tray_refreshes = 0;
};

}  // namespace quarn::app::testing
