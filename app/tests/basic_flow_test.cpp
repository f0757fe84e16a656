// The program's basic flow: a real panel lookup through the lookup engine,
// hiding, retrying, moving, the copied mark, the shortcuts and the pause
// through the platform, and the toasts of what is not built yet.

#include "quarn/app/basic_flow.hpp"

#include <gtest/gtest.h>

#include "quarn/store/settings.hpp"

#include "quarn/app/tray.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::StartedApp;

// A capture of `text` over the word at `anchor` on the one 1920 x 1080 monitor.
Capture capture_of(std::string text, core::ScreenRect anchor) {
  Capture capture;
  capture.request.text = std::move(text);
  capture.anchor = anchor;
  return capture;
}

// Collects the `model` of each event named `event` sent to the panel page, in sending order. The
// shell keeps sent events until clear_sent_events, so front() is the oldest match and back() the
// newest.
std::vector<json> panel_models(const StartedApp& started, std::string_view event) {
  std::vector<json> models;
  for (const auto& sent : started.shell.sent_to("panel")) {
    if (sent.event == event) models.push_back(json::parse(sent.payload_json)["model"]);
  }
  return models;
}

TEST(BasicFlow, ALookupWithoutAnAccountShowsThePanelInItsSignedOutState) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  flow.show_capture(capture_of("serendipity", {600, 400, 90, 20}));
  started.pump();

  auto shown = panel_models(started, "panel:show");
  // One capture gives exactly one show. The number of updates after it is left open, so the checks
  // below read the last one, tied to this panel by its lookupId.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["word"]["headword"], "serendipity");
  EXPECT_EQ(shown[0]["width"], 380.0);
  auto updates = panel_models(started, "panel:update");
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back()["error"]["action"], "signIn");
  EXPECT_EQ(updates.back()["lookupId"], shown[0]["lookupId"]);

  // Shown below the word, without taking the focus.
  const auto* panel = started.shell.window("panel");
  EXPECT_TRUE(panel->visible);
  EXPECT_FALSE(panel->focused);
  // The word ends at 400 + 20 = 420 and the panel starts 8 pixels below it, at 428. There is room
  // to the right, so x stays the word's left edge.
  EXPECT_EQ(panel->position, (shell::PhysicalPosition{600, 428}));
  auto geometry = flow.panel_geometry();
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->window, (core::ScreenRect{600, 428, 380, 220}));

  flow.hide_panel();
  started.pump();
  // The geometry is empty whenever no panel is open, which is why other tests here use it to ask
  // whether one is showing.
  EXPECT_FALSE(flow.panel_geometry());
  EXPECT_FALSE(started.shell.window("panel")->visible);
  EXPECT_EQ(started.shell.sent_to("panel").back().event, "panel:hide");
}

TEST(BasicFlow, ThePageHearsOfTheNewPanelBeforeItsLookupsUpdatesOnWorkerThreads) {
  testing::StartOptions options;
  // With workers the runtime has real threads and no test clock, so an update can race the show
  // event. That is the order this test is about.
  options.workers = 2;
  StartedApp started(options);
  ASSERT_TRUE(started.start());
  // The panel is not hidden between rounds, and twenty of them give a wrong order more chances to
  // appear.
  for (std::uint64_t round = 1; round <= 20; ++round) {
    started.state()->flow->show_capture(capture_of("order", {10, 10, 40, 20}));
    // This round's lookup id is the generation it took.
    auto of_round = [&] {
      std::vector<std::string> events;
      for (const auto& sent : started.shell.sent_to("panel")) {
        // These two events are passed over before their payload is read for a model.
        if (sent.event == "panel:hide" || sent.event == "panel:theme") continue;
        if (json::parse(sent.payload_json)["model"]["lookupId"] == round)
          events.push_back(sent.event);
      }
      return events;
    };
    // Two events are the show and at least one update. Waiting for both matters: with the show
    // alone, the order check below could not fail.
    ASSERT_TRUE(started.pump_until([&] { return of_round().size() >= 2; }));
    EXPECT_EQ(of_round().front(), "panel:show") << "round " << round;
  }
}

TEST(BasicFlow, PlacesThePanelAboveAWordNearTheBottomAndInsideTheScreen) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  flow.show_capture(capture_of("edge", {1800, 1000, 60, 20}));
  // No pump is needed first: the geometry is set by the time show_capture returns.
  auto geometry = flow.panel_geometry();
  ASSERT_TRUE(geometry);
  // Below the word the panel would end at 1000 + 20 + 8 + 220 = 1248, past 1080, so it goes above:
  // 1000 - 8 - 220 = 772. Its right edge would be 1800 + 380 = 2180, past 1920, so x becomes 1920
  // - 380 = 1540.
  EXPECT_EQ(geometry->window, (core::ScreenRect{1540, 772, 380, 220}));
}

TEST(BasicFlow, ARetryStartsTheLookupAgainUnderANewLookupId) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  flow.show_capture(capture_of("again", {10, 10, 40, 20}));
  started.pump();
  auto first = panel_models(started, "panel:show")[0]["lookupId"].get<std::uint64_t>();
  // Drops the first lookup's events, so that the updates read below come from the retry.
  started.shell.clear_sent_events();
  flow.retry_lookup(false);
  started.pump();
  auto updates = panel_models(started, "panel:update");
  ASSERT_FALSE(updates.empty());
  // A higher id is what lets the page tell the retry's updates from those of the first lookup. The
  // test asks for greater, not for exactly one more.
  EXPECT_GT(updates.front()["lookupId"].get<std::uint64_t>(), first);
  EXPECT_EQ(updates.back()["error"]["action"], "signIn");
}

TEST(BasicFlow, MarksACopyForAMomentOnly) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  flow.show_capture(capture_of("copy", {10, 10, 40, 20}));
  started.pump();
  flow.mark_copied();
  started.pump();
  EXPECT_EQ(panel_models(started, "panel:update").back()["toast"], "Copied");
  // The mark is taken back by a timer on the test clock, so no real time passes. The page hears of
  // it through another update whose toast is null.
  started.advance(1600ms);
  EXPECT_EQ(panel_models(started, "panel:update").back()["toast"], nullptr);
}

TEST(BasicFlow, SaysWhatItCannotDoYetInAToastInsteadOfPretending) {
  StartedApp started;
  // The toast is placed from the pointer, so the position is set before anything can ask for it.
  started.fake->input.windows->set_cursor(input::Point{500, 300});
  ASSERT_TRUE(started.start());
  started.handle_menu("area");
  started.pump();
  auto toasts = started.shell.sent_to("toast");
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].event, "toast:show");
  EXPECT_EQ(json::parse(toasts[0].payload_json)["text"], "Quarn can't read an area yet");
  EXPECT_TRUE(started.shell.window("toast")->visible);
  // The toast sits 12 pixels right of and 16 below the pointer: 500 + 12 and 300 + 16.
  EXPECT_EQ(started.shell.window("toast")->position, (shell::PhysicalPosition{512, 316}));
  EXPECT_FALSE(started.shell.window("overlay")->visible);
  started.advance(1600ms);
  EXPECT_FALSE(started.shell.window("toast")->visible);

  started.handle_menu("selection");
  started.handle_menu("screen");
  started.pump();
  toasts = started.shell.sent_to("toast");
  // The sent events were not cleared, so the count is the first toast plus one for each of the two
  // menu items.
  ASSERT_EQ(toasts.size(), 3u);
  EXPECT_EQ(json::parse(toasts[1].payload_json)["text"], "Quarn can't look up a selection yet");
  EXPECT_EQ(json::parse(toasts[2].payload_json)["text"], "Quarn can't translate on screen yet");
}

TEST(BasicFlow, ADragOfTwoPixelsPinsThePanelAtItsNewPlace) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  flow.show_capture(capture_of("drag", {600, 400, 90, 20}));
  started.pump();
  // From here on, an update can only come from the moves below.
  started.shell.clear_sent_events();

  // The panel was placed at (600, 428). One pixel off on both axes must not pin it, or the
  // window's own move report could do so without any drag.
  flow.panel_moved(Point{601, 429});  // the program's own placement, give or take a pixel
  EXPECT_FALSE(flow.panel_geometry()->pinned);
  EXPECT_TRUE(panel_models(started, "panel:update").empty());

  // Two pixels along a single axis are enough to count as a drag. The place changes and the 380 x
  // 220 size is kept.
  flow.panel_moved(Point{602, 428});
  auto geometry = flow.panel_geometry();
  EXPECT_TRUE(geometry->pinned);
  EXPECT_EQ(geometry->window, (core::ScreenRect{602, 428, 380, 220}));
  auto updates = panel_models(started, "panel:update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0]["pinned"], true);

  // Pinned already: a later drag only keeps the place.
  flow.panel_moved(Point{700, 500});
  EXPECT_EQ(flow.panel_geometry()->window.x, 700);
  // Still the one update from the pinning: the page is told about the pin, not about each new
  // position.
  EXPECT_EQ(panel_models(started, "panel:update").size(), 1u);
}

TEST(BasicFlow, RegistersTheShortcutsThroughThePlatformAndChecksAChord) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  auto statuses = flow.hotkey_statuses();
  // The fields are the chord, whether it was registered, and the error text when it was not.
  EXPECT_EQ(statuses.selection, (HotkeyStatus{"Ctrl+Alt+G", true, std::nullopt}));
  EXPECT_TRUE(statuses.area.registered);
  EXPECT_TRUE(statuses.screen.registered);
  EXPECT_TRUE(flow.record_hotkey("Ctrl+Shift+K"));
  // A key without a modifier is refused as a chord.
  EXPECT_FALSE(flow.record_hotkey("K"));
}

TEST(BasicFlow, APauseIsSavedHidesThePanelAndEndsOnTime) {
  StartedApp started;
  ASSERT_TRUE(started.start());
  auto& flow = *started.state()->flow;
  flow.show_capture(capture_of("pause", {10, 10, 40, 20}));
  started.pump();
  // The end is an absolute Unix time in milliseconds, taken from the test clock so that advance()
  // can reach it.
  const std::int64_t until = started.clock->now_unix_millis() + 60'000;
  flow.set_paused_until(true, until);
  started.pump();
  EXPECT_TRUE(flow.is_paused());
  EXPECT_FALSE(flow.panel_geometry());
  EXPECT_EQ(current_settings(*started.state()).paused_until, until);
  // Reads the table itself, since the check above sees only the settings held in memory.
  auto stored = store::SettingsTable(*started.state()->store).load_settings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->paused_until, until);

  // Goes 50 ms past the 60 second end, so the result does not hang on the exact boundary.
  started.advance(60'050ms);
  EXPECT_FALSE(flow.is_paused());
  // Resuming removes the saved end. The 0 passed along is not stored as a time.
  flow.set_paused_until(false, 0);
  EXPECT_EQ(current_settings(*started.state()).paused_until, std::nullopt);
}

}  // namespace
}  // namespace quarn::app
