// The trigger tasks and the ends of captures: the selection reader's order
// of sources and refusals, the tray's refocus, the area task, and what each
// capture outcome leads to.

#include "quarn/app/flow/trigger/trigger_tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/input/fake/clipboard.hpp"
#include "support/trigger_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using input::UiaPassword;
using input::UiaReadError;
using input::UiaSelectionReply;
using input::UiaSelectionText;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::TriggerFixture;
using OutcomeKind = CaptureOutcome::Kind;

UiaSelectionReply selection_reply(input::UiaSelectionResult result) {
  return UiaSelectionReply{std::move(result), 4242, {}};
}

TEST(GrabSelection, TakesUiAutomationFirstThenTheClipboardAndRefusesWhatItMustNot) {
  struct Case {
    const char* name;
    std::optional<Result<UiaSelectionReply, UiaReadError>> uia;
    std::optional<std::string> copied;  // what the application puts on the clipboard
    std::function<void(TriggerFixture&)> arrange;
    OutcomeKind kind;
    std::string text;
    std::vector<std::string> trace;
    bool copy_tried;
  };
  const auto nothing = [](TriggerFixture&) {};
  const Case cases[] = {
      {"a selection through UI Automation",
       selection_reply(UiaSelectionText{"bank", "By the bank.", std::nullopt, std::nullopt}),
       "clipboard text",
       nothing,
       OutcomeKind::Acquired,
       "bank",
       {"selection: uia"},
       false},
      {"a password field",
       selection_reply(UiaPassword{}),
       "hunter2",
       nothing,
       OutcomeKind::Suppressed,
       "",
       {},
       false},
      {"a blank selection falls back to the copy",
       selection_reply(UiaSelectionText{" \t", std::nullopt, std::nullopt, std::nullopt}),
       "copied words",
       nothing,
       OutcomeKind::Acquired,
       "copied words",
       {"selection: clipboard"},
       true},
      {"no UI Automation answer falls back to the copy",
       fail(UiaReadError::NoReply),
       "copied words",
       nothing,
       OutcomeKind::Acquired,
       "copied words",
       {"selection: clipboard"},
       true},
      {"a copy of white space",
       std::nullopt,
       "  \n ",
       nothing,
       OutcomeKind::Nothing,
       std::string(kSelectSomeTextFirst),
       {},
       true},
      {"nothing copied",
       std::nullopt,
       std::nullopt,
       nothing,
       OutcomeKind::Nothing,
       std::string(kSelectSomeTextFirst),
       {},
       true},
      {"an excluded application",
       std::nullopt,
       "words",
       [](TriggerFixture& app) {
         app.fake.show_foreground_app("Secret.exe");
         app.edit_settings([](auto& s) { s.excluded_apps = {"secret.exe"}; });
       },
       OutcomeKind::Suppressed,
       "",
       {},
       false},
      {"a presentation",
       std::nullopt,
       "words",
       [](TriggerFixture& app) {
         app.fake.show_foreground_app("Slides.exe");
         app.fake.input.windows->set_notification_state(
             input::notification_state::kPresentationMode);
       },
       OutcomeKind::Suppressed,
       "",
       {},
       false},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    if (c.uia) app.uia->answer_selection(*c.uia);
    app.fake.input.clipboard->set_text("what the user had");
    app.fake.input.clipboard->on_copy(c.copied);
    c.arrange(app);
    const auto sequence_before = app.fake.input.clipboard->sequence();
    const CaptureOutcome outcome =
        grab_selection_job(current_settings(*app.state), *app.state->platform, {300, 400});
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    if (outcome.kind == OutcomeKind::Acquired) {
      EXPECT_EQ(outcome.capture->request.text, c.text) << c.name;
      EXPECT_EQ(outcome.capture->trace, c.trace) << c.name;
      EXPECT_EQ(outcome.capture->request.method, store::CaptureMethod::Selection) << c.name;
    } else if (outcome.kind == OutcomeKind::Nothing) {
      EXPECT_EQ(outcome.message, c.text) << c.name;
    }
    EXPECT_EQ(app.fake.input.clipboard->sequence() != sequence_before, c.copy_tried) << c.name;
    EXPECT_EQ(app.fake.input.clipboard->text(), "what the user had") << c.name;
  }
}

TEST(GrabSelection, AnchorsToTheSelectionsRectangleOrAPixelAtTheStart) {
  TriggerFixture app;
  app.uia->answer_selection(selection_reply(
      UiaSelectionText{"bank", "By the bank.", std::nullopt, ScreenRect{50, 60, 90, 20}}));
  const CaptureOutcome from_uia =
      grab_selection_job(current_settings(*app.state), *app.state->platform, {300, 400});
  ASSERT_EQ(from_uia.kind, OutcomeKind::Acquired);
  EXPECT_EQ(from_uia.capture->anchor, (ScreenRect{50, 60, 90, 20}));
  EXPECT_EQ(from_uia.capture->request.context_sentence, "By the bank.");

  // An empty rectangle is no anchor; a copied selection has no sentence.
  app.uia->answer_selection(selection_reply(
      UiaSelectionText{"bank", "By the bank.", std::nullopt, ScreenRect{50, 60, 0, 20}}));
  const CaptureOutcome flat =
      grab_selection_job(current_settings(*app.state), *app.state->platform, {300, 400});
  EXPECT_EQ(flat.capture->anchor, (ScreenRect{300, 400, 1, 1}));
  app.fake.input.clipboard->on_copy("copied");
  const CaptureOutcome copied =
      grab_selection_job(current_settings(*app.state), *app.state->platform, {300, 400});
  EXPECT_EQ(copied.capture->anchor, (ScreenRect{300, 400, 1, 1}));
  EXPECT_EQ(copied.capture->request.context_sentence, std::nullopt);
  EXPECT_EQ(copied.capture->monitor,
            MonitorGeometry::of(*input::monitor_at_point(*app.state->platform->windows, 300, 400)));
}

TEST(GrabSelection, AClipboardThatCannotBePutBackIsLoggedOnly) {
  TriggerFixture app;
  app.fake.input.clipboard->set_text("what the user had");
  app.fake.input.clipboard->on_copy("copied");
  app.fake.input.clipboard->fail_put(input::fake::kTextFormat, 5);
  const CaptureOutcome outcome =
      grab_selection_job(current_settings(*app.state), *app.state->platform, {1, 2});
  EXPECT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_THAT(app.log_lines(), Contains(HasSubstr("clipboard restore: ")));
}

TEST(CaptureOutcomes, EachOutcomeEndsInItsOwnWay) {
  TriggerFixture app;
  const TriggerContext context = app.triggers->context();
  Capture capture;
  capture.request.text = "crème";  // five letters, six bytes
  capture.trace = {"uia: word", "say \"hi\""};

  handle_capture_outcome(context, CaptureOutcome::acquired(capture), {5, 6}, true);
  handle_capture_outcome(context, CaptureOutcome::nothing(kNoReadableText), {5, 6}, false);
  handle_capture_outcome(context, CaptureOutcome::suppressed(), {5, 6}, false);
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"crème\" hover=true",
                                                 "show_toast \"No readable text here\" at 5 6"));
  EXPECT_TRUE(app.presenter.captures().at(0).trace.empty());
  EXPECT_THAT(app.log_lines(),
              ElementsAre("acquired chars=5 trace=[\"uia: word\", \"say \\\"hi\\\"\"]",
                          "nothing to look up text=No readable text here",
                          "suppressed: password field, excluded app or full screen"));

  // A pause that began while the capture ran wins.
  app.presenter.clear();
  app.flow->edit([](auto& script) { script.paused = true; });
  handle_capture_outcome(context, CaptureOutcome::acquired(capture), {5, 6}, true);
  handle_capture_outcome(context, CaptureOutcome::nothing(kNoReadableText), {5, 6}, false);
  EXPECT_THAT(app.presenter.calls(), IsEmpty());
  const std::vector<std::string> lines = app.log_lines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 3, lines.end()),
              ElementsAre("capture dropped: paused", "capture dropped: paused"));
}

TEST(SelectionLookup, TheTrayBringsTheLastForeignWindowBackAndWaitsForIt) {
  TriggerFixture app;
  app.uia->answer_selection(
      selection_reply(UiaSelectionText{"bank", std::nullopt, std::nullopt, std::nullopt}));
  app.state->last_foreign_window = 100;
  app.triggers->start_selection_lookup(true);
  app.settle();
  EXPECT_THAT(app.focus->fronted(), ElementsAre(100u));
  EXPECT_EQ(app.uia->selections_asked(), 0u);
  app.advance(119ms);
  EXPECT_EQ(app.uia->selections_asked(), 0u);
  app.advance(1ms);
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"bank\" hover=false"));

  // Without a window to bring back there is nothing to wait for.
  app.presenter.clear();
  app.uia->answer_selection(
      selection_reply(UiaSelectionText{"bank", std::nullopt, std::nullopt, std::nullopt}));
  app.state->last_foreign_window = 0;
  app.triggers->start_selection_lookup(true);
  app.settle();
  EXPECT_THAT(app.presenter.calls(), ElementsAre("show_capture \"bank\" hover=false"));
  EXPECT_THAT(app.focus->fronted(), ElementsAre(100u));
}

TEST(SelectionLookup, StartsNothingWhilePausedAndToastsAtThePointerWhenNothingIsSelected) {
  TriggerFixture app;
  app.fake.input.windows->set_cursor(input::Point{640, 480});
  app.flow->edit([](auto& script) { script.paused = true; });
  app.triggers->start_selection_lookup(false);
  app.settle();
  EXPECT_EQ(app.uia->selections_asked(), 0u);

  app.flow->edit([](auto& script) { script.paused = false; });
  app.triggers->start_selection_lookup(false);
  app.settle();
  EXPECT_THAT(app.presenter.calls(),
              ElementsAre("show_toast \"Select some text first\" at 640 480"));
}

TEST(AreaLookup, WaitsForTheOverlayToGoAndToastsAtTheAreasCentre) {
  TriggerFixture app;
  app.triggers->spawn(area_lookup_task(app.triggers->context(),
                                       app.triggers->context().turns.take(), {100, 100, 200, 50}));
  app.advance(59ms);
  EXPECT_TRUE(app.fake.screen->captures().empty());
  app.advance(1ms);
  EXPECT_FALSE(app.fake.screen->captures().empty());
  EXPECT_THAT(app.presenter.calls(),
              ElementsAre("show_toast \"No readable text here\" at 200 125"));
}

TEST(AreaLookup, ReadsTheAreasWordsIntoAPanelThatDoesNotHideOnPointerMoves) {
  TriggerFixture app;
  app.fake.screen->add_line("Look these words up.", 100, 100);
  app.triggers->spawn(area_lookup_task(app.triggers->context(),
                                       app.triggers->context().turns.take(), {90, 90, 300, 40}));
  app.advance(60ms);
  EXPECT_THAT(app.presenter.calls(),
              ElementsAre("show_capture \"Look these words up.\" hover=false"));
}

}  // namespace
}  // namespace quarn::app
