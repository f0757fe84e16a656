// The input dispatcher's reactions, each driven by input events on the
// channel the hook and hotkey threads send on, checked on the windows, the
// events and the log lines of the headless shell and on the panel half.

#include "quarn/app/flow/trigger/input_dispatcher.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "quarn/app/protocol/events.hpp"
#include "quarn/input/keys.hpp"
#include "support/trigger_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::TriggerFixture;

// A panel shown at (1000, 500), 400 x 300, for a word at (900, 450).
PanelGeometry panel_at(bool pinned = false, bool tap = true, double scale = 1.0) {
  PanelGeometry panel;
  panel.window = {1000, 500, 400, 300};
  panel.anchor = {900, 450, 60, 20};
  panel.scale = scale;
  panel.pinned = pinned;
  panel.tap = tap;
  return panel;
}

// "The quick brown fox." with "quick" from x 140 to 190 at y 200..220.
void put_words(TriggerFixture& app) {
  app.fake.screen->add_line("The quick brown fox.", 100, 200);
}

bool acquired(const TriggerFixture& app) {
  for (const std::string& call : app.presenter.calls()) {
    if (call.starts_with("show_capture")) return true;
  }
  return false;
}

TEST(InputDispatcher, ATapLooksTheWordUpAtOnceWhenNothingHadToGo) {
  TriggerFixture app;
  put_words(app);
  app.send(InputEvent::tap(160, 210));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"quick\" hover=true"));
  EXPECT_THAT(app.log_lines(), Contains("tap"));
  EXPECT_THAT(app.log_lines(), Contains(HasSubstr("acquired chars=5")));
}

// The panel lies beside the point, so only a capture of the screen, which
// could still show it, waits for it to go; the accessibility read does not.
TEST(InputDispatcher, ATapThatHidAPanelWaitsForItToGoOnlyBeforeCapturingTheScreen) {
  struct Case {
    const char* name;
    input::UiaPointResult answer;
    std::chrono::milliseconds waited;  // on the platform's clock, in the read
  };
  const Case cases[] = {
      {"recognition", input::UiaNothing{}, 60ms},
      {"accessibility",
       input::UiaWord{"quick", "The quick brown fox.", std::nullopt, ScreenRect{140, 200, 50, 20},
                      input::WordSource::TextPattern},
       0ms},
  };
  for (const auto& c : cases) {
    TriggerFixture app;
    put_words(app);
    app.uia->answer_point(input::UiaPointReply{c.answer, 7, {}, false});
    app.presenter.put_panel(panel_at());
    app.send(InputEvent::tap(160, 210));
    EXPECT_THAT(app.presenter.calls(),
                ElementsAre("hide_panel", "show_capture \"quick\" hover=true"))
        << c.name;
    EXPECT_EQ(app.fake.input.clock->slept(), c.waited) << c.name;
  }
}

// An ignored tap says why in the log and looks nothing up. A tap over the
// panel reads nothing of it; an unpinned panel goes, so that a panel the user
// took for gone never keeps the words under it from being tapped.
TEST(InputDispatcher, TapsThatAreIgnoredSayWhy) {
  struct Case {
    const char* name;
    std::function<void(TriggerFixture&)> arrange;
    Point tap;
    std::vector<std::string> log;
    std::vector<std::string> calls = {};
  };
  const Case cases[] = {
      {"the overlay is open",
       [](TriggerFixture& app) {
         app.triggers->show_overlay({10, 10}, false, OverlayMode::area);
       },
       {160, 210},
       {"tap ignored: the area overlay is open"}},
      {"paused",
       [](TriggerFixture& app) { app.flow->edit([](auto& script) { script.paused = true; }); },
       {160, 210},
       {"tap ignored paused=true hover=true"}},
      {"hover lookups off",
       [](TriggerFixture& app) {
         app.edit_settings([](auto& s) { s.gestures.hover_enabled = false; });
       },
       {160, 210},
       {"tap ignored paused=false hover=false"}},
      {"on a pinned panel",
       [](TriggerFixture& app) { app.presenter.put_panel(panel_at(true)); },
       {1000, 500},
       {"tap ignored: over the panel closed=false"}},
      {"on an unpinned panel",
       [](TriggerFixture& app) { app.presenter.put_panel(panel_at(false)); },
       {1399, 799},
       {"tap ignored: over the panel closed=true"},
       {"hide_panel"}},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    put_words(app);
    c.arrange(app);
    app.presenter.clear();
    const auto logged_before = app.log_lines().size();
    app.send(InputEvent::tap(c.tap.x, c.tap.y));
    app.advance(100ms);
    auto lines = app.log_lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(logged_before));
    EXPECT_EQ(lines, c.log) << c.name;
    EXPECT_EQ(app.presenter.calls(), c.calls) << c.name;
  }
}

// A tap that goes on is logged as "tap", and its capture ends in a line of
// its own whatever becomes of it.
TEST(InputDispatcher, EveryTapThatGoesOnEndsInALineNamingItsOutcome) {
  struct Case {
    const char* name;
    std::function<void(TriggerFixture&)> arrange;
    std::vector<std::string> log;  // each line's start
  };
  const auto answer = [](input::UiaPointResult result) {
    return [result](TriggerFixture& app) {
      app.uia->answer_point(input::UiaPointReply{result, 7, {}, false});
    };
  };
  const Case cases[] = {
      {"a word", put_words, {"tap", "acquired chars=5 "}},
      {"no text", [](TriggerFixture&) {}, {"tap", "nothing to look up text="}},
      {"a password field", answer(input::UiaPassword{}), {"tap", "suppressed: "}},
      {"the capture failed",
       [](TriggerFixture& app) {
         put_words(app);
         app.fake.recognizer->respond(
             "en-US",
             [](const core::BgraImage&, const ocr::RowSpan&,
                const media::RecognitionLimit&) -> Result<media::EngineResult, OsError> {
               throw std::runtime_error("recognizer crashed");
             });
       },
       {"tap", "capture failed trigger=tap error=the blocking job failed: recognizer crashed"}},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    c.arrange(app);
    app.send(InputEvent::tap(160, 210));
    app.advance(100ms);
    const std::vector<std::string> lines = app.log_lines();
    ASSERT_EQ(lines.size(), c.log.size()) << c.name << ": " << ::testing::PrintToString(lines);
    for (std::size_t at = 0; at < lines.size(); ++at) {
      EXPECT_TRUE(lines[at].starts_with(c.log[at])) << c.name << ": " << lines[at];
    }
  }

  // Paused while the capture ran: nothing is shown, and the log says so.
  TriggerFixture app;
  put_words(app);
  testing::RecognitionGate gate(app.fake);
  app.events.send(InputEvent::tap(160, 210));
  app.runtime.run_ready();
  gate.wait_started();
  app.flow->edit([](auto& script) { script.paused = true; });
  gate.release();
  app.advance(100ms);
  EXPECT_THAT(app.log_lines(), ElementsAre("tap", "capture dropped: paused"));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
}

TEST(InputDispatcher, ATapBesideAPinnedPanelLeavesItAndLooksUp) {
  TriggerFixture app;
  put_words(app);
  app.presenter.put_panel(panel_at(true));
  app.send(InputEvent::tap(160, 210));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"quick\" hover=true"));
  EXPECT_TRUE(app.presenter.panel_geometry().has_value());
}

TEST(InputDispatcher, AHoldOpensTheOverlayUnlessPausedOrTurnedOff) {
  struct Case {
    const char* name;
    bool paused;
    bool enabled;
    bool opens;
  };
  for (const Case& c : {Case{"on", false, true, true}, Case{"paused", true, true, false},
                        Case{"turned off", false, false, false}}) {
    TriggerFixture app;
    app.flow->edit([&](auto& script) { script.paused = c.paused; });
    app.edit_settings([&](auto& s) { s.gestures.area_hold_enabled = c.enabled; });
    app.send(InputEvent::at(InputEventKind::Hold, 300, 300));
    EXPECT_EQ(app.visible("overlay"), c.opens) << c.name;
    EXPECT_EQ(app.triggers->overlay().snapshot().by_hold, c.opens) << c.name;
  }
}

TEST(InputDispatcher, ReleasingAHoldCancelsTheOverlayOnlyBeforeAnyClick) {
  TriggerFixture app;
  app.send(InputEvent::at(InputEventKind::Hold, 300, 300));
  app.send(InputEvent::at(InputEventKind::HoldReleased, 300, 300));
  EXPECT_FALSE(app.visible("overlay"));
  EXPECT_FALSE(app.triggers->overlay_active());

  // The click that starts a drag arrives before the release.
  app.send(InputEvent::at(InputEventKind::Hold, 300, 300));
  app.send(InputEvent::at(InputEventKind::PointerDown, 310, 310));
  app.send(InputEvent::at(InputEventKind::HoldReleased, 310, 310));
  EXPECT_TRUE(app.visible("overlay"));
  EXPECT_TRUE(app.triggers->overlay().snapshot().dragging);

  // An overlay the shortcut opened does not care about the key.
  app.triggers->cancel_overlay();
  app.send(InputEvent::hotkey(HotkeyAction::Area));
  app.send(InputEvent::at(InputEventKind::HoldReleased, 310, 310));
  EXPECT_TRUE(app.triggers->overlay_active());
}

TEST(InputDispatcher, PointerMovesHideOnlyATapPanelTheyLeaveFarBehind) {
  struct Case {
    const char* name;
    PanelGeometry panel;
    Point pointer;
    bool hides;
  };
  // At scale 1 with the word's centre at (500, 500) and the panel at
  // (700, 300, 100, 100); the grown panel starts at x 676.
  PanelGeometry near_word;
  near_word.window = {700, 300, 100, 100};
  near_word.anchor = {490, 490, 20, 20};
  near_word.tap = true;
  const Case cases[] = {
      {"scale 1.5, 20 logical pixels right of the panel",
       panel_at(false, true, 1.5),
       {1430, 600},
       false},
      {"scale 1.5, just beyond 24 logical pixels", panel_at(false, true, 1.5), {1437, 600}, true},
      {"exactly 160 from the word", near_word, {660, 500}, false},
      {"161 from the word", near_word, {661, 500}, true},
      {"pinned", panel_at(true, true), {1900, 1000}, false},
      {"opened by a selection", panel_at(false, false), {1900, 1000}, false},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    app.presenter.put_panel(c.panel);
    app.send(InputEvent::at(InputEventKind::PointerMoved, c.pointer.x, c.pointer.y));
    EXPECT_EQ(app.presenter.calls() == std::vector<std::string>{"hide_panel"}, c.hides) << c.name;
  }
}

TEST(InputDispatcher, ClicksAndTheWheelOutsideAnUnpinnedPanelHideIt) {
  struct Case {
    const char* name;
    InputEventKind kind;
    PanelGeometry panel;
    Point at;
    bool hides;
  };
  const Case cases[] = {
      {"click outside", InputEventKind::PointerDown, panel_at(), {100, 100}, true},
      {"click outside a selection panel",
       InputEventKind::PointerDown,
       panel_at(false, false),
       {100, 100},
       true},
      {"click on the panel", InputEventKind::PointerDown, panel_at(), {1000, 500}, false},
      {"click just past its right edge",
       InputEventKind::PointerDown,
       panel_at(),
       {1400, 500},
       true},
      {"click outside a pinned panel",
       InputEventKind::PointerDown,
       panel_at(true),
       {100, 100},
       false},
      {"wheel outside", InputEventKind::Wheel, panel_at(), {100, 100}, true},
      {"wheel on the panel", InputEventKind::Wheel, panel_at(), {1200, 600}, false},
      {"wheel outside a pinned panel", InputEventKind::Wheel, panel_at(true), {100, 100}, false},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    app.presenter.put_panel(c.panel);
    app.send(InputEvent::at(c.kind, c.at.x, c.at.y));
    EXPECT_EQ(app.presenter.calls() == std::vector<std::string>{"hide_panel"}, c.hides) << c.name;
  }
}

TEST(InputDispatcher, AClickOnTheOverlayBelongsToItAndTheWheelIgnoresIt) {
  TriggerFixture app;
  app.triggers->show_overlay({10, 10}, false, OverlayMode::area);
  app.presenter.put_panel(panel_at());
  app.presenter.clear();
  app.send(InputEvent::at(InputEventKind::PointerDown, 100, 100));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  EXPECT_TRUE(app.triggers->overlay().snapshot().dragging);
  app.send(InputEvent::at(InputEventKind::Wheel, 100, 100));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("hide_panel"));
}

TEST(InputDispatcher, EachEscapeActsOnTheFirstOfOverlayAndPanel) {
  TriggerFixture app;
  app.presenter.put_panel(panel_at());
  app.triggers->show_overlay({10, 10}, false, OverlayMode::area);
  app.presenter.put_panel(panel_at());  // shown again over the overlay (a tray lookup)
  app.presenter.clear();
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  EXPECT_FALSE(app.triggers->overlay_active());
  EXPECT_FALSE(app.visible("overlay"));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("escape_panel"));
}

// Escape is the page's while the panel's window has the keyboard, and the
// dispatcher's otherwise, whatever the desktop names as its foreground
// window (without a window manager: the window under the pointer).
TEST(InputDispatcher, EscapeIsLeftToThePanelPageOnlyWhileItsWindowHasTheKeyboard) {
  struct Case {
    const char* name;
    bool panel_in_foreground;
    const char* focused;  // the window given the keyboard; none when null
    bool left_to_page;
  };
  const Case cases[] = {
      {"the panel under the pointer, the keyboard elsewhere", true, nullptr, false},
      {"the panel's window has the keyboard", true, "panel", true},
      {"the keyboard went on to another window", true, "toast", false},
      {"the keyboard in the panel, another foreground window", false, "panel", true},
  };
  for (const auto& c : cases) {
    TriggerFixture app;
    app.shell.set_window_event_handler([&](const std::string& label, shell::WindowEvent& event) {
      note_window_focus(*app.state, label, event);
    });
    app.presenter.put_panel(panel_at(true));
    if (c.panel_in_foreground) {
      app.fake.input.windows->set_foreground(*app.shell.native_window_id("panel"));
    }
    if (c.focused) {
      ASSERT_TRUE(app.shell.show_window("panel").has_value());
      ASSERT_TRUE(app.shell.show_window("toast").has_value());
      ASSERT_TRUE(app.shell.focus_window("panel").has_value());
      ASSERT_TRUE(app.shell.focus_window(c.focused).has_value());
    }
    app.presenter.clear();
    app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
    if (c.left_to_page) {
      EXPECT_THAT(app.presenter.calls(), IsEmpty()) << c.name;
    } else {
      EXPECT_THAT(app.presenter.calls(), ElementsAre("escape_panel")) << c.name;
    }
  }
}

TEST(InputDispatcher, ForegroundChangesRememberForeignWindowsAndHideAPanelLeftBehind) {
  TriggerFixture app;
  const std::uint64_t panel_window = *app.shell.native_window_id("panel");
  app.fake.input.windows->add_process({.id = 4242, .image_path = "C:\\Apps\\editor.exe"});
  app.fake.input.windows->add_window({.id = 100, .rect = {0, 0, 800, 600}, .process_id = 4242});
  app.fake.input.windows->add_window(
      {.id = 200, .rect = {0, 0, 800, 600}, .process_id = testing::RecordingFocus::kOwnProcess});
  app.fake.input.windows->add_window({.id = panel_window,
                                      .rect = {1000, 500, 400, 300},
                                      .process_id = testing::RecordingFocus::kOwnProcess});

  app.send(InputEvent::foreground(100));
  EXPECT_EQ(app.state->last_foreign_window.load(), 100u);
  // The program's own windows (settings, the notebook) are never kept.
  app.send(InputEvent::foreground(200));
  EXPECT_EQ(app.state->last_foreign_window.load(), 100u);
  // A window nobody can tell the process of counts as foreign.
  app.send(InputEvent::foreground(300));
  EXPECT_EQ(app.state->last_foreign_window.load(), 300u);
  // The foreign application turned to is warmed for its first read; the
  // program's own windows and a window of no known process are not.
  EXPECT_THAT(app.uia->warmed(), ElementsAre(4242u));

  app.presenter.put_panel(panel_at());
  app.fake.input.windows->set_cursor(input::Point{1100, 600});
  app.send(InputEvent::foreground(100));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  app.send(InputEvent::foreground(panel_window));
  app.fake.input.windows->set_cursor(input::Point{10, 10});
  app.send(InputEvent::foreground(panel_window));
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  app.send(InputEvent::foreground(100));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("hide_panel"));

  // A pointer that cannot be read is at (0, 0).
  app.presenter.put_panel(panel_at(true));
  app.send(InputEvent::foreground(100));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("hide_panel"));
  app.presenter.put_panel(panel_at(false));
  app.fake.input.windows->set_cursor(std::nullopt);
  app.send(InputEvent::foreground(100));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("hide_panel", "hide_panel"));
}

TEST(InputDispatcher, TheAreaAndScreenShortcutsOpenTheOverlayAtThePointerUnlessPaused) {
  struct Case {
    const char* name;
    HotkeyAction action;
    bool paused;
    std::string_view hint;
  };
  const Case cases[] = {
      {"area", HotkeyAction::Area, false, kAreaHint},
      {"screen", HotkeyAction::Screen, false, kScreenHint},
      {"area paused", HotkeyAction::Area, true, {}},
      {"screen paused", HotkeyAction::Screen, true, {}},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    app.flow->edit([&](auto& script) { script.paused = c.paused; });
    app.fake.input.windows->set_cursor(input::Point{500, 400});
    app.send(InputEvent::hotkey(c.action));
    const auto sent = app.shell.sent_to("overlay");
    if (c.paused) {
      EXPECT_TRUE(sent.empty()) << c.name;
      EXPECT_FALSE(app.visible("overlay")) << c.name;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.name;
    EXPECT_EQ(sent[0].payload_json, overlay_show_payload(false, c.hint)) << c.name;
    EXPECT_TRUE(app.visible("overlay")) << c.name;
    EXPECT_FALSE(app.triggers->overlay().snapshot().by_hold) << c.name;
  }
}

TEST(InputDispatcher, TheSelectionShortcutLooksTheSelectionUpAndSaveAlwaysGoesToTheFlow) {
  TriggerFixture app;
  app.uia->answer_selection(
      input::UiaSelectionReply{input::UiaSelectionText{"riverbank", "We sat on the riverbank.",
                                                       std::nullopt, ScreenRect{50, 60, 90, 20}},
                               4242,
                               {}});
  app.send(InputEvent::hotkey(HotkeyAction::Selection));
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"riverbank\" hover=false"));

  app.flow->edit([](auto& script) { script.paused = true; });
  app.send(InputEvent::hotkey(HotkeyAction::Selection));
  app.send(InputEvent::hotkey(HotkeyAction::Save));
  EXPECT_EQ(app.uia->selections_asked(), 1u);
  EXPECT_THAT(app.flow->calls(), Contains("save_current_term"));
}

TEST(InputDispatcher, NeverWaitsForTheCaptureATapStarted) {
  TriggerFixture app;
  put_words(app);
  testing::RecognitionGate gate(app.fake);
  app.events.send(InputEvent::tap(160, 210));
  app.runtime.run_ready();
  gate.wait_started();
  // The next event is handled while the capture still reads the screen.
  app.events.send(InputEvent::at(InputEventKind::Hold, 300, 300));
  app.runtime.run_ready();
  EXPECT_TRUE(app.triggers->overlay_active());
  EXPECT_FALSE(acquired(app));
  gate.release();
  app.settle();
  EXPECT_TRUE(acquired(app));
}

// Runs the ready task steps until the condition holds (false after 10 s);
// blocking jobs held open stay running.
bool run_until(TriggerFixture& app, const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    app.runtime.run_ready();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Recognitions held open, each until the test lets it go or, where stops
// are honoured, until its capture is asked to stop; numbered in the order
// they began.
class HeldRecognitions {
 public:
  HeldRecognitions(TriggerFixture& app, bool honour_stop) {
    app.fake.recognizer->respond(
        "en-US", media::fake::FakeRecognizer::RespondRows(
                     [this, read = app.fake.screen->reader(), honour_stop](
                         const core::BgraImage& picture, const ocr::RowSpan& rows,
                         const media::RecognitionLimit& limit) {
                       std::unique_lock lock(mutex_);
                       const std::size_t index = started_++;
                       changed_.notify_all();
                       while (!released_.contains(index) && !(honour_stop && limit.reached())) {
                         changed_.wait_for(lock, 1ms);
                       }
                       if (!released_.contains(index)) {
                         given_up_.insert(index);
                         return Result<media::EngineResult, OsError>(
                             fail(OsError(os_codes::kAbort, "given up")));
                       }
                       lock.unlock();
                       return read(picture, rows, limit);
                     }));
  }
  ~HeldRecognitions() {
    for (std::size_t index = 0; index < 8; ++index) release(index);
  }
  void wait_started(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 10s, [&] { return started_ >= count; });
  }
  void release(std::size_t index) {
    std::lock_guard lock(mutex_);
    released_.insert(index);
    changed_.notify_all();
  }
  bool given_up(std::size_t index) {
    std::lock_guard lock(mutex_);
    return given_up_.contains(index);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t started_ = 0;
  std::set<std::size_t> released_;
  std::set<std::size_t> given_up_;
};

TEST(InputDispatcher, ANewerTapSupersedesTheCaptureOfAnOlderOne) {
  struct Case {
    const char* name;
    bool honour_stop;                  // the older recognition gives up when asked
    std::vector<std::size_t> release;  // recognitions let go, in this order
  };
  const Case cases[] = {
      {"the older capture ends after the newer one", false, {1, 0}},
      {"the older capture ends after the newer tap, before its capture", false, {0, 1}},
      {"the older capture stops when the newer tap comes", true, {1}},
  };
  for (const auto& c : cases) {
    TriggerFixture app;
    app.fake.screen->add_line("The quick brown fox.", 100, 200);
    app.fake.screen->add_line("Lazy dogs sleep.", 100, 600);
    HeldRecognitions held(app, c.honour_stop);
    app.events.send(InputEvent::tap(160, 210));
    app.runtime.run_ready();
    held.wait_started(1);
    app.events.send(InputEvent::tap(165, 610));
    app.runtime.run_ready();
    held.wait_started(2);
    // The older capture's end shows in the log, the newer one's on the panel.
    const std::function<bool()> superseded = [&] {
      return ::testing::Value(app.log_lines(), Contains(HasSubstr("capture superseded")));
    };
    const std::function<bool()> shown = [&] { return !app.presenter.calls().empty(); };
    for (std::size_t index : c.release) {
      held.release(index);
      EXPECT_TRUE(run_until(app, index == 0 ? superseded : shown)) << c.name;
    }
    EXPECT_TRUE(run_until(app, [&] { return superseded() && shown(); })) << c.name;
    EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"dogs\" hover=true")) << c.name;
    EXPECT_THAT(app.log_lines(),
                Contains(HasSubstr("capture superseded capture=1 by=2 trigger=tap x=160")))
        << c.name;
    EXPECT_EQ(held.given_up(0), c.honour_stop) << c.name;
  }
}

TEST(InputDispatcher, ATapOfTheTriggerKeyReachesThePanelThroughTheHook) {
  TriggerFixture app;
  put_words(app);
  app.fake.input.hook->set_cursor(input::Point{160, 210});
  app.fake.input.hook->tap(input::vk::kLControl);
  app.fake.input.hook->settle();
  app.settle();
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"quick\" hover=true"));
}

TEST(InputDispatcher, TheDispatcherEndsWhenEverySenderIsGone) {
  auto app = std::make_unique<TriggerFixture>();
  EXPECT_FALSE(app->dispatcher.is_finished());
  app->events = {};
  app->state->platform.reset();  // stops the hook and hotkey threads, the other senders
  app->settle();
  EXPECT_TRUE(app->dispatcher.is_finished());
}

}  // namespace
}  // namespace quarn::app
