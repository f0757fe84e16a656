// The panel half of the flow on the headless shell: showing a
// panel for a capture and streaming its answer, generations, re-runs and the
// drawer, the panel's actions, window moves and the toast.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/small_disk.hpp"
#include "quarn/store/notebook.hpp"
#include "support/panel_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using testing::capture_of;
using ::testing::ElementsAre;
using testing::field_line;
using testing::PanelFixture;
using Reply = testing::ScriptedProvider::Reply;

const Reply kBankAnswer{{field_line("headword", "bank"), field_line("senseInContext", "河岸"),
                         field_line("generalMeaning", "银行")}};
const Reply kRiverAnswer{{field_line("headword", "river"), field_line("senseInContext", "河"),
                          field_line("generalMeaning", "河流")}};
constexpr const char* kBankContext = "I sat by the bank.";

class PanelFlowTest : public ::testing::Test {
 protected:
  PanelFlowTest() {
    fixture.provider->answer("bank", kBankAnswer);
    fixture.provider->answer("river", kRiverAnswer);
  }

  // Shows the panel for "bank" and streams its whole answer.
  void show_bank_answer() {
    fixture.flow->show_capture(capture_of("bank", kBankContext));
    fixture.advance(100ms);
  }
  std::vector<std::uint64_t> lookup_ids_sent() const {
    std::vector<std::uint64_t> ids;
    for (const auto& [name, payload] : fixture.panel_events()) {
      if (payload.contains("model")) ids.push_back(payload["model"]["lookupId"]);
    }
    return ids;
  }

  PanelFixture fixture;
};

TEST_F(PanelFlowTest, ACaptureOpensThePanelAndItsAnswerStreamsIn) {
  fixture.flow->show_capture(capture_of("bank", kBankContext));
  fixture.pump();

  // The page gets its model before the window shows, then the theme.
  const std::vector<std::string> names = fixture.panel_event_names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "panel:show");
  EXPECT_EQ(names[1], "panel:theme");
  nlohmann::json opened = fixture.last_model();
  EXPECT_EQ(opened["lookupId"], 1);
  EXPECT_EQ(opened["width"], 380.0);
  EXPECT_TRUE(opened["word"]["showSkeletons"]);
  const shell::HeadlessWindow* window = fixture.shell.window("panel");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->focused);
  // Centred below the word: (600 + 30 - 190, 400 + 20 + 8), 160 high.
  EXPECT_EQ(window->position, (shell::PhysicalPosition{440, 428}));
  EXPECT_EQ(window->size, (shell::PhysicalSize{380, 160}));
  EXPECT_THAT(fixture.pointer_watch_commands(), ElementsAre(true));
  EXPECT_TRUE(fixture.fake.input.hotkeys->registrations().contains(3));
  EXPECT_FALSE(fixture.flow->panel_activatable());

  fixture.advance(100ms);
  const auto events = fixture.panel_events();
  ASSERT_GT(events.size(), 4u);
  for (std::size_t index = 2; index < events.size(); ++index) {
    EXPECT_EQ(events[index].first, "panel:update");
  }
  EXPECT_THAT(lookup_ids_sent(), ::testing::Each(1u));
  nlohmann::json done = fixture.last_model();
  EXPECT_EQ(done["word"]["sense"], "河岸");
  EXPECT_EQ(done["word"]["general"], "银行");
  EXPECT_TRUE(done["footer"]["canSave"]);
  EXPECT_FALSE(done["footer"]["saved"]);
  // A fresh answer is recorded and the tray's recent lookups follow.
  EXPECT_EQ(fixture.history_rows(), 1u);
  EXPECT_EQ(fixture.tray_refreshes, 1);
}

TEST_F(PanelFlowTest, AnAnswerFromTheCacheIsShownButNotRecordedAgain) {
  show_bank_answer();
  fixture.flow->hide_panel();
  fixture.shell.clear_sent_events();

  fixture.flow->show_capture(capture_of("bank", kBankContext));
  fixture.pump();
  EXPECT_EQ(fixture.last_model()["word"]["sense"], "河岸");
  EXPECT_EQ(fixture.last_model()["lookupId"], 2);
  EXPECT_EQ(fixture.provider->asked().size(), 1u);
  EXPECT_EQ(fixture.history_rows(), 1u);
  EXPECT_EQ(fixture.tray_refreshes, 1);
}

TEST_F(PanelFlowTest, NoHistoryIsWrittenWhenRetentionIsNone) {
  fixture.state->settings.history_retention = core::HistoryRetention::none;
  show_bank_answer();
  EXPECT_EQ(fixture.last_model()["word"]["sense"], "河岸");
  EXPECT_EQ(fixture.history_rows(), 0u);
  EXPECT_EQ(fixture.tray_refreshes, 0);
}

TEST_F(PanelFlowTest, ASecondCaptureWhileTheFirstStreamsReplacesItForGood) {
  fixture.flow->show_capture(capture_of("bank", kBankContext));
  fixture.advance(15ms);  // the headword has arrived, the sense not yet
  fixture.flow->show_capture(capture_of("river", std::nullopt, {100, 100, 50, 20}));
  fixture.pump();
  const std::size_t shown_second = fixture.panel_events().size();
  fixture.advance(200ms);

  const auto events = fixture.panel_events();
  const auto ids = lookup_ids_sent();
  ASSERT_GE(events.size(), shown_second);
  const std::vector<std::string> names = fixture.panel_event_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "panel:show"), 2);
  // After the second panel:show only the second lookup reaches the page.
  bool second_shown = false;
  for (const auto& [name, payload] : events) {
    if (!payload.contains("model")) continue;
    if (name == "panel:show" && payload["model"]["lookupId"] == 2) second_shown = true;
    if (second_shown) {
      EXPECT_EQ(payload["model"]["lookupId"], 2) << name;
    }
  }
  EXPECT_EQ(fixture.last_model()["word"]["sense"], "河");
  // The first stream was stopped: its answer never finished, so it was not
  // recorded; the second one was.
  EXPECT_EQ(fixture.history_rows(), 1u);
  EXPECT_EQ(fixture.flow->panel_generation(), 2u);
  EXPECT_EQ(fixture.runtime.live_tasks(), 0u);
}

TEST_F(PanelFlowTest, ARetryRunsTheLookupAgainUnderANewGeneration) {
  show_bank_answer();
  fixture.flow->retry_lookup(false);
  fixture.advance(100ms);
  EXPECT_EQ(fixture.last_model()["lookupId"], 2);
  EXPECT_EQ(fixture.last_model()["word"]["sense"], "河岸");

  // The flip asks for the second answer language from now on.
  fixture.flow->retry_lookup(true);
  fixture.advance(100ms);
  EXPECT_EQ(fixture.last_model()["lookupId"], 3);
  EXPECT_EQ(fixture.provider->asked().back(), "bank -> en");
}

TEST_F(PanelFlowTest, AFlipWithoutASecondLanguageRendersThePanelUnchanged) {
  fixture.state->settings.second_answer_language = "zh";
  show_bank_answer();
  const std::size_t asked = fixture.provider->asked().size();
  fixture.shell.clear_sent_events();
  fixture.flow->retry_lookup(true);
  fixture.advance(100ms);
  EXPECT_THAT(fixture.panel_event_names(), ElementsAre("panel:update"));
  EXPECT_EQ(fixture.last_model()["lookupId"], 1);
  EXPECT_EQ(fixture.provider->asked().size(), asked);
  // The generation moved on all the same.
  EXPECT_EQ(fixture.state->generation.load(), 2u);
}

TEST_F(PanelFlowTest, TheDrawerStreamsItsExplanationAndARetryAsksForItAgain) {
  fixture.provider->explanation({{"It means ", "the side of a river."}, "conv-1"});
  show_bank_answer();
  const std::optional<std::uint64_t> generation = fixture.flow->open_drawer();
  ASSERT_EQ(generation, 1u);
  fixture.flow->request_explanation(*generation, false);
  fixture.pump();
  EXPECT_TRUE(fixture.last_model()["drawer"]["open"]);
  EXPECT_TRUE(fixture.last_model()["drawer"]["showSkeletons"]);
  EXPECT_TRUE(fixture.last_model()["pinned"]);
  EXPECT_TRUE(fixture.flow->panel_activatable());
  // The window grows by the drawer's width (to the right: there is room).
  EXPECT_EQ(fixture.shell.window("panel")->size.width, 380u + 361u);
  fixture.advance(100ms);
  EXPECT_THAT(fixture.last_model()["drawer"]["paragraphs"],
              ElementsAre("It means the side of a river."));
  EXPECT_EQ(fixture.flow->explanation_to_regenerate(), 1u);

  fixture.shell.clear_sent_events();
  fixture.flow->retry_lookup(false);
  fixture.advance(200ms);
  // The new lookup's drawer starts over and gets its explanation again.
  bool started_over = false;
  for (const auto& [name, payload] : fixture.panel_events()) {
    if (!payload.contains("model")) continue;
    const nlohmann::json& model = payload["model"];
    if (model["lookupId"] == 2 && model["drawer"]["paragraphs"].empty()) started_over = true;
  }
  EXPECT_TRUE(started_over);
  EXPECT_EQ(fixture.last_model()["lookupId"], 2);
  EXPECT_THAT(fixture.last_model()["drawer"]["paragraphs"],
              ElementsAre("It means the side of a river."));

  // Escape closes the drawer first, then the panel.
  fixture.flow->escape_panel();
  fixture.pump();
  EXPECT_FALSE(fixture.last_model()["drawer"]["open"]);
  EXPECT_EQ(fixture.shell.window("panel")->size.width, 380u);
  EXPECT_TRUE(fixture.flow->panel_visible());
  fixture.flow->escape_panel();
  fixture.pump();
  EXPECT_FALSE(fixture.flow->panel_visible());
  EXPECT_EQ(fixture.panel_event_names().back(), "panel:hide");
}

TEST_F(PanelFlowTest, ClosingTheDrawerStopsItsExplanation) {
  fixture.provider->explanation({{"One ", "two ", "three."}, ""});
  show_bank_answer();
  fixture.flow->request_explanation(*fixture.flow->open_drawer(), false);
  fixture.advance(15ms);
  fixture.flow->close_drawer();
  fixture.advance(100ms);
  const nlohmann::json model = fixture.last_model();
  EXPECT_FALSE(model["drawer"]["open"]);
  EXPECT_THAT(model["drawer"]["paragraphs"], ElementsAre("One"));
  EXPECT_EQ(fixture.runtime.live_tasks(), 0u);
}

TEST_F(PanelFlowTest, ASignedOutFailureSignsTheDeviceOutFirstOnlyWhenSignedIn) {
  fixture.provider->answer("bank", {{}, "", core::LookupError::signed_out()});
  for (const bool signed_in : {true, false}) {
    SCOPED_TRACE(signed_in);
    fixture.account->set_signed_in(signed_in);
    fixture.account->clear_calls();
    fixture.flow->show_capture(capture_of("bank", kBankContext));
    fixture.advance(100ms);
    EXPECT_EQ(fixture.last_model()["error"]["action"], "signIn");
    const std::vector<std::string> expected =
        signed_in ? std::vector<std::string>{"stop_sync", "sign_out_locally"}
                  : std::vector<std::string>{};
    std::vector<std::string> sign_out;
    for (const std::string& call : fixture.account->calls()) {
      if (call == "stop_sync" || call == "sign_out_locally") sign_out.push_back(call);
    }
    EXPECT_EQ(sign_out, expected);
  }
}

TEST_F(PanelFlowTest, OnlyTheFirstExplanationIsKeptInTheHistoryNotAFollowUp) {
  fixture.provider->explanation({{"A river's side."}, "conv-7"});
  show_bank_answer();
  fixture.flow->request_explanation(*fixture.flow->open_drawer(), false);
  fixture.advance(100ms);
  fixture.provider->answer("(explanation)", {{"Yes, by the water."}, "conv-7"});
  fixture.flow->ask_follow_up("Is it by water?");
  fixture.advance(100ms);

  const nlohmann::json drawer = fixture.last_model()["drawer"];
  ASSERT_EQ(drawer["turns"].size(), 1u);
  EXPECT_EQ(drawer["question"], "Is it by water?");
  EXPECT_THAT(drawer["paragraphs"], ElementsAre("Yes, by the water."));
  EXPECT_EQ(fixture.provider->asked().back(), "explain Is it by water?");
  const auto history = store::History(*fixture.state->store).recent(10);
  ASSERT_TRUE(history.has_value());
  ASSERT_EQ(history->size(), 1u);
  EXPECT_NE(history->front().result_json.find("A river's side."), std::string::npos);
  EXPECT_EQ(history->front().result_json.find("by the water"), std::string::npos);
}

TEST_F(PanelFlowTest, AContentHeightMovesTheWindowOnlyWhenItChangedByHalfAPixel) {
  show_bank_answer();
  fixture.flow->set_panel_content_height(160.4);
  fixture.pump();
  EXPECT_EQ(fixture.shell.window("panel")->size.height, 160u);
  fixture.flow->set_panel_content_height(230);
  fixture.pump();
  EXPECT_EQ(fixture.shell.window("panel")->size.height, 230u);
  EXPECT_EQ(fixture.shell.window("panel")->position, (shell::PhysicalPosition{440, 428}));
  EXPECT_EQ(fixture.panel_event_names().back(), "panel:update");
}

// --------------------------------------------------------------- actions

TEST_F(PanelFlowTest, SavingStoresTheWordTellsTheNotebookAndNudgesSync) {
  fixture.account->set_signed_in(true);
  show_bank_answer();
  fixture.flow->save_current_term();
  fixture.pump();
  EXPECT_TRUE(fixture.last_model()["footer"]["saved"]);
  EXPECT_EQ(fixture.shell.sent_to("notebook").size(), 1u);
  EXPECT_THAT(fixture.account->calls(), ::testing::Contains("request_sync"));
  store::Notebook notebook(*fixture.state->store);
  EXPECT_EQ(notebook.contains("bank", std::string_view(kBankContext)), true);

  // Saved already: a second save does nothing.
  fixture.shell.clear_sent_events();
  fixture.flow->save_current_term();
  EXPECT_TRUE(fixture.shell.sent_events().empty());

  // The same word looked up again shows as saved once its answer arrives.
  fixture.flow->retry_lookup(false);
  fixture.advance(100ms);
  EXPECT_TRUE(fixture.last_model()["footer"]["saved"]);
}

// What the footer says of the save, from the last model sent to the page.
struct SaveFooter {
  bool saved;
  bool can_save;
  nlohmann::json save_error;
  bool operator==(const SaveFooter&) const = default;
};
SaveFooter save_footer(const PanelFixture& fixture) {
  const nlohmann::json footer = fixture.last_model()["footer"];
  return {footer["saved"], footer["canSave"], footer["saveError"]};
}

// A save on a disk without room: the panel says why and stays unsaved, so
// the save can be tried again; once there is room it succeeds. Another
// looked-up word starts without the failure.
TEST(PanelSaveTest, AFailedSaveIsShownAndALaterSaveSucceeds) {
  quarn::testing::TempDir disk;
  const auto run = quarn::testing::run_on_small_disk(disk.path(), 1024 * 1024, [&] {
    setenv("TMPDIR", disk.path().c_str(), 1);  // the fixture's data folder goes there
    {
      PanelFixture fixture;
      fixture.provider->answer("bank", kBankAnswer);
      fixture.provider->answer("river", kRiverAnswer);
      fixture.flow->show_capture(capture_of("bank", kBankContext));
      fixture.advance(100ms);
      const std::filesystem::path filler = quarn::testing::fill_disk(disk.path());

      log::Capture log;
      fixture.shell.clear_sent_events();
      fixture.flow->save_current_term();
      fixture.pump();
      EXPECT_EQ(save_footer(fixture), (SaveFooter{false, true, "Couldn't save: the disk is full"}));
      EXPECT_TRUE(fixture.shell.sent_to("notebook").empty());
      EXPECT_THAT(log.lines(), ElementsAre(::testing::HasSubstr(
                                   "WARN save failed: database error: database or disk is full")));

      std::filesystem::remove(filler);
      fixture.flow->save_current_term();
      fixture.pump();
      EXPECT_EQ(save_footer(fixture), (SaveFooter{true, false, nullptr}));
      EXPECT_EQ(fixture.shell.sent_to("notebook").size(), 1u);
      EXPECT_EQ(
          store::Notebook(*fixture.state->store).contains("bank", std::string_view(kBankContext)),
          true);

      quarn::testing::fill_disk(disk.path());
      fixture.flow->show_capture(capture_of("river", "The river is wide."));
      fixture.advance(100ms);
      fixture.flow->save_current_term();
      fixture.pump();
      EXPECT_EQ(save_footer(fixture).save_error, "Couldn't save: the disk is full");
      fixture.flow->retry_lookup(false);
      fixture.advance(100ms);
      EXPECT_EQ(save_footer(fixture), (SaveFooter{false, true, nullptr}));
    }
    return !::testing::Test::HasFailure();
  });
  if (!run.ran) GTEST_SKIP() << "no file system of our own can be mounted here: " << run.why_not;
  EXPECT_TRUE(run.body_held) << "see the failures the child process printed above";
}

TEST_F(PanelFlowTest, SavingWhileSignedOutAsksNoSync) {
  fixture.account->set_signed_in(false);
  show_bank_answer();
  fixture.flow->save_current_term();
  EXPECT_EQ(fixture.shell.sent_to("notebook").size(), 1u);
  EXPECT_THAT(fixture.account->calls(), ::testing::Not(::testing::Contains("request_sync")));
}

TEST_F(PanelFlowTest, APanelThatCannotBeSavedIsLeftAlone) {
  fixture.provider->answer("The cat sleeps on the mat.", {{"猫睡在垫子上。"}});
  fixture.provider->answer(
      "quay", {{field_line("headword", "quay"), field_line("generalMeaning", "码头")}});
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"while streaming",
       [&] {
         fixture.flow->show_capture(capture_of("bank", kBankContext));
         fixture.advance(15ms);
       }},
      {"a sentence",
       [&] {
         fixture.flow->show_capture(capture_of("The cat sleeps on the mat."));
         fixture.advance(100ms);
       }},
      {"no sense in context",
       [&] {
         fixture.flow->show_capture(capture_of("quay"));
         fixture.advance(100ms);
       }},
      {"no panel", [&] { fixture.flow->hide_panel(); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    each.arrange();
    fixture.shell.clear_sent_events();
    fixture.flow->save_current_term();
    fixture.pump();
    EXPECT_TRUE(fixture.shell.sent_events().empty());
    EXPECT_EQ(
        store::Notebook(*fixture.state->store).contains("bank", std::string_view(kBankContext)),
        false);
  }
}

TEST_F(PanelFlowTest, TheCopiedLabelStaysUntilTheNewestCopyIsOldAndOnlyOnItsPanel) {
  show_bank_answer();
  fixture.flow->mark_copied();
  fixture.pump();
  EXPECT_EQ(fixture.last_model()["toast"], "Copied");
  fixture.advance(1000ms);
  fixture.flow->mark_copied();
  fixture.advance(1000ms);  // 2 s after the first copy, 1 s after the second
  EXPECT_EQ(fixture.last_model()["toast"], "Copied");
  fixture.advance(600ms);
  EXPECT_TRUE(fixture.last_model()["toast"].is_null());

  // A new lookup within 1.6 s never shows the label and nothing clears for it.
  fixture.flow->mark_copied();
  fixture.flow->show_capture(capture_of("river"));
  fixture.advance(100ms);
  fixture.shell.clear_sent_events();
  fixture.advance(2000ms);
  EXPECT_TRUE(fixture.panel_events().empty());
  EXPECT_TRUE(fixture.flow->panel_view()->toast == std::nullopt);
}

TEST_F(PanelFlowTest, HidingLeavesThePointerWatchOnForAnOpenOverlayOrScreenTranslation) {
  struct Case {
    bool overlay;
    bool screen;
    bool watch_off;
  };
  for (const Case each :
       {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    SCOPED_TRACE(::testing::Message() << each.overlay << each.screen);
    fixture.trigger->overlay_open = each.overlay;
    fixture.trigger->screen_open = each.screen;
    show_bank_answer();
    const std::size_t before = fixture.pointer_watch_commands().size();
    fixture.flow->hide_panel();
    fixture.pump();
    const std::vector<bool> after = fixture.pointer_watch_commands();
    EXPECT_EQ(after.size() - before, each.watch_off ? 1u : 0u);
    if (each.watch_off) {
      EXPECT_FALSE(after.back());
    }
    EXPECT_FALSE(fixture.shell.window("panel")->visible);
  }
}

TEST_F(PanelFlowTest, HidingWithoutAPanelStillTellsThePageAndLeavesTheFocusStyle) {
  show_bank_answer();
  fixture.flow->pin_panel(true);
  fixture.pump();
  EXPECT_TRUE(fixture.flow->panel_activatable());
  fixture.flow->hide_panel();
  fixture.pump();
  EXPECT_FALSE(fixture.flow->panel_activatable());
  fixture.flow->pin_panel(true);  // no panel: nothing
  fixture.shell.clear_sent_events();
  fixture.flow->hide_panel();
  fixture.pump();
  EXPECT_THAT(fixture.panel_event_names(), ElementsAre("panel:hide"));
  EXPECT_FALSE(fixture.fake.input.hotkeys->registrations().contains(3));
  EXPECT_FALSE(fixture.pointer_watch_commands().back());
}

TEST_F(PanelFlowTest, OnlyAMoveAwayFromTheProgramsOwnPlacesPinsThePanel) {
  show_bank_answer();
  fixture.shell.clear_sent_events();
  // The desktop reporting where the program put it, give or take a pixel.
  fixture.flow->panel_window_moved(441, 427);
  fixture.pump();
  EXPECT_FALSE(fixture.flow->panel_pinned());
  EXPECT_TRUE(fixture.panel_events().empty());

  fixture.flow->panel_window_moved(700, 300);
  fixture.pump();
  EXPECT_TRUE(fixture.flow->panel_pinned());
  EXPECT_TRUE(fixture.flow->panel_activatable());
  EXPECT_TRUE(fixture.last_model()["pinned"]);
  EXPECT_EQ(fixture.flow->panel_geometry()->window.x, 700);

  // A pinned panel keeps its place when its content grows.
  fixture.flow->set_panel_content_height(300);
  fixture.pump();
  EXPECT_EQ(fixture.shell.window("panel")->position, (shell::PhysicalPosition{700, 300}));
  EXPECT_EQ(fixture.shell.window("panel")->size.height, 300u);
}

TEST_F(PanelFlowTest, APointOverThePanelAndTheGeometryFollowTheShownWindow) {
  EXPECT_FALSE(fixture.flow->point_over_panel({500, 500}));
  fixture.flow->show_tap_capture(capture_of("bank", kBankContext));
  fixture.pump();
  EXPECT_TRUE(fixture.flow->point_over_panel({500, 500}));
  EXPECT_FALSE(fixture.flow->point_over_panel({500, 300}));
  const PanelGeometry geometry = *fixture.flow->panel_geometry();
  EXPECT_TRUE(geometry.tap);
  EXPECT_EQ(geometry.anchor, (core::ScreenRect{600, 400, 60, 20}));
  EXPECT_EQ(geometry.window, (core::ScreenRect{440, 428, 380, 160}));
}

// ----------------------------------------------------------------- toast

TEST_F(PanelFlowTest, AToastShowsOnceItsPageReportedItsSizeAndStaysItsWholeTimeOnceDrawn) {
  fixture.flow->show_toast("Select some text first", {960, 500});
  fixture.pump();
  const shell::HeadlessWindow* window = fixture.shell.window("toast");
  EXPECT_FALSE(window->visible) << "shown before its page laid its text out";
  fixture.advance(40ms);
  fixture.flow->set_toast_content_size(150.2, 40);
  fixture.pump();
  EXPECT_TRUE(window->visible);
  // Placed for its reported size: centred on the point (half a pixel to the
  // right), its top 28 px below it.
  EXPECT_EQ(window->size, (shell::PhysicalSize{150, 40}));
  EXPECT_EQ(window->position, (shell::PhysicalPosition{885, 528}));
  // The desktop takes its time to show the window; the 1.6 s start when
  // the page has drawn the text in it.
  fixture.advance(300ms);
  fixture.flow->toast_shown();
  fixture.flow->toast_shown();  // said twice: the time starts once
  fixture.advance(1599ms);
  EXPECT_TRUE(window->visible);
  fixture.advance(1ms);
  EXPECT_FALSE(window->visible);
}

TEST_F(PanelFlowTest, AToastWhosePageDoesNotAnswerShowsWithThePreviousSizeAndTimesItself) {
  struct Case {
    const char* name;
    std::optional<std::pair<double, double>> reported_before;
    shell::PhysicalSize size;
    shell::PhysicalPosition position;
  };
  const Case cases[] = {
      // 280 x 56, the size before any report.
      {"no report ever", std::nullopt, {280, 56}, {821, 528}},
      {"an earlier toast's report", std::pair{150.2, 40.0}, {150, 40}, {885, 528}},
  };
  for (const Case& c : cases) {
    PanelFixture each;
    if (c.reported_before) {
      each.flow->show_toast("earlier", {960, 500});
      each.flow->set_toast_content_size(c.reported_before->first, c.reported_before->second);
      each.advance(3000ms);
    }
    each.flow->show_toast("No readable text here", {960, 500});
    each.advance(249ms);
    const shell::HeadlessWindow* window = each.shell.window("toast");
    EXPECT_FALSE(window->visible) << c.name;
    each.advance(1ms);
    EXPECT_TRUE(window->visible) << c.name;
    EXPECT_EQ(window->size, c.size) << c.name;
    EXPECT_EQ(window->position, c.position) << c.name;
    // A report that comes late resizes it in place.
    each.flow->set_toast_content_size(200, 40);
    each.pump();
    EXPECT_EQ(window->size, (shell::PhysicalSize{200, 40})) << c.name;
    EXPECT_EQ(window->position, c.position) << c.name;
    // Never said to be drawn: its time starts 500 ms after it showed.
    each.advance(500ms + 1599ms);
    EXPECT_TRUE(window->visible) << c.name;
    each.advance(1ms);
    EXPECT_FALSE(window->visible) << c.name;
  }
}

TEST_F(PanelFlowTest, TheNewestToastOwnsTheWindowUntilItsOwnTimeIsUp) {
  fixture.flow->show_toast("No text under the pointer", {960, 500});
  fixture.flow->set_toast_content_size(180, 40);
  fixture.flow->toast_shown();
  fixture.pump();
  const shell::HeadlessWindow* window = fixture.shell.window("toast");
  EXPECT_TRUE(window->visible);
  fixture.advance(1000ms);
  fixture.flow->show_toast("Select some text first", {960, 500});
  // The window keeps the first text until the page has the second laid out.
  EXPECT_TRUE(window->visible);
  fixture.flow->set_toast_content_size(150, 40);
  fixture.flow->toast_shown();
  fixture.advance(1000ms);  // the first toast's time is up, not the second's
  EXPECT_TRUE(window->visible);
  fixture.advance(600ms);
  EXPECT_FALSE(window->visible);
  const auto sent = fixture.shell.sent_to("toast");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].payload_json, R"({"text":"Select some text first"})");
}

TEST_F(PanelFlowTest, AReportedEmptySizeNeverMakesTheToastCoverTheWorkArea) {
  fixture.flow->show_toast("first", {960, 500});
  fixture.pump();
  fixture.flow->set_toast_content_size(300, 0);
  fixture.pump();
  EXPECT_EQ(fixture.shell.window("toast")->size, (shell::PhysicalSize{280, 56}));
  fixture.flow->show_toast("second", {960, 500});
  fixture.advance(250ms);
  EXPECT_EQ(fixture.shell.window("toast")->size, (shell::PhysicalSize{280, 56}));
}

TEST_F(PanelFlowTest, AWindowIsPlacedAgainAfterItsMonitorScaleChanged) {
  fixture.add_window("overlay");
  const auto position = [&] { return fixture.shell.window("overlay")->position; };
  fixture.flow->set_window_bounds("overlay", {0, 0, 200, 100}, 1.0);
  fixture.flow->set_window_bounds("overlay", {10, 0, 200, 100}, 1.0);
  fixture.pump();
  fixture.shell.user_move("overlay", {5, 5});  // anything that moves it later stays
  fixture.advance(100ms);
  EXPECT_EQ(position(), (shell::PhysicalPosition{5, 5}));

  // On a monitor of another scale the desktop may move it again: 80 ms
  // later it is put back where it belongs.
  fixture.flow->set_window_bounds("overlay", {20, 0, 200, 100}, 1.5);
  fixture.pump();
  fixture.shell.user_move("overlay", {7, 7});
  fixture.advance(79ms);
  EXPECT_EQ(position(), (shell::PhysicalPosition{7, 7}));
  fixture.advance(1ms);
  EXPECT_EQ(position(), (shell::PhysicalPosition{20, 0}));
}

}  // namespace
}  // namespace quarn::app
