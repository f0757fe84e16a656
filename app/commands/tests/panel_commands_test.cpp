// The panel page's commands: what each asks of the panel flow, with and
// without a panel up, and the ones with steps of their own (saving a key
// term, copying, speaking, the error button, questions and sizes).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakePanel;
using ::testing::IsEmpty;

void show_panel(AppFixture& app, FakePanel panel = {}) {
  app.flow->edit([&](testing::FlowScript& script) { script.panel = std::move(panel); });
}

// A panel with the changes `edit` makes to the default one.
template <typename Edit>
FakePanel panel_with(Edit edit) {
  FakePanel panel;
  edit(panel);
  return panel;
}

void hide_panel(AppFixture& app) {
  app.flow->edit([](testing::FlowScript& script) { script.panel.reset(); });
}

TEST(PanelCommands, ForwardToTheFlowWithAndWithoutAPanel) {
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> with_panel;
    std::vector<std::string> without_panel;
  };
  const Case cases[] = {
      {"panel_pin", {{"pinned", true}}, {"pin_panel true"}, {"pin_panel true"}},
      {"panel_pin", {{"pinned", false}}, {"pin_panel false"}, {"pin_panel false"}},
      {"panel_save", {}, {"save_current_term"}, {"save_current_term"}},
      {"panel_retry", {}, {"retry_lookup false"}, {"retry_lookup false"}},
      {"panel_flip_language", {}, {"retry_lookup true"}, {"retry_lookup true"}},
      {"panel_close", {}, {"hide_panel"}, {"hide_panel"}},
      {"panel_escape", {}, {"escape_panel"}, {"escape_panel"}},
      {"panel_close_drawer", {}, {"close_drawer"}, {"close_drawer"}},
      {"panel_toggle_original", {}, {"toggle_original"}, {"toggle_original"}},
      {"panel_explain_sentence", {}, {"show_context_translation"}, {"show_context_translation"}},
      {"panel_open_drawer", {}, {"open_drawer", "request_explanation 4 false"}, {"open_drawer"}},
      {"panel_retry_explain", {}, {"request_explanation 4 false"}, {}},
      {"overlay_cancel", {}, {"cancel_overlay"}, {"cancel_overlay"}},
      {"screen_close", {}, {"close_screen_translation"}, {"close_screen_translation"}},
      {"settings_hotkey_recording",
       {{"active", true}},
       {"set_hotkey_recording true"},
       {"set_hotkey_recording true"}},
  };
  AppFixture app;
  for (const Case& c : cases) {
    for (bool panel_up : {true, false}) {
      app.forget_records();
      if (panel_up) {
        show_panel(app, panel_with([](FakePanel& p) { p.generation = 4; }));
      } else {
        hide_panel(app);
      }
      auto answer = app.invoke("panel", c.command, c.args.is_null() ? json::object() : c.args);
      EXPECT_EQ(answer.json(), "null") << c.command;
      EXPECT_THAT(app.flow->calls(), ElementsAreArray(panel_up ? c.with_panel : c.without_panel))
          << c.command << (panel_up ? " with a panel" : " without a panel");
      // The commands render through the flow; they send nothing themselves.
      EXPECT_THAT(app.shell.sent_events(), IsEmpty()) << c.command;
    }
  }
}

TEST(PanelCommands, RegeneratesOnlyAnOpenDrawerThatIsNotStreaming) {
  struct Case {
    bool drawer_open;
    bool pending;
    bool regenerates;
  };
  AppFixture app;
  for (const Case c :
       {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
    app.forget_records();
    show_panel(app, panel_with([&](FakePanel& p) {
                 p.generation = 9;
                 p.drawer_open = c.drawer_open;
                 p.explanation_pending = c.pending;
               }));
    EXPECT_EQ(app.invoke("panel", "panel_regenerate_explanation").json(), "null");
    EXPECT_EQ(app.flow->calls(), c.regenerates
                                     ? std::vector<std::string>{"request_explanation 9 true"}
                                     : std::vector<std::string>{});
  }
}

TEST(PanelCommands, OpeningTheDrawerAgainRestartsTheExplanation) {
  AppFixture app;
  show_panel(app, panel_with([](FakePanel& p) { p.generation = 2; }));
  app.invoke("panel", "panel_open_drawer");
  app.invoke("panel", "panel_open_drawer");
  EXPECT_THAT(app.flow->calls(), ElementsAre("open_drawer", "request_explanation 2 false",
                                             "open_drawer", "request_explanation 2 false"));
  EXPECT_TRUE(app.flow->script().panel->view.pinned);
}

FakePanel sentence_panel(std::uint64_t generation) {
  FakePanel panel;
  panel.generation = generation;
  panel.text = "Urban green spaces lower surface temperatures.";
  panel.source_language = "en";
  panel.target_language = "zh-Hans";
  panel.source = {"notes.exe", "Notes", "Reading list", std::nullopt};
  panel.key_terms = {{"urban green spaces", "城市绿地"}, {"surface temperature", "地表温度"}};
  return panel;
}

TEST(PanelCommands, SavesTheKeyTermNamedExactlyAndTellsTheNotebook) {
  AppFixture app;
  show_panel(app, sentence_panel(5));
  app.account->set_signed_in(true);
  app.account->set_edit_timestamp(testing::kStartMillis + 42);

  EXPECT_EQ(app.invoke("panel", "panel_save_term", {{"term", "surface temperature"}}).json(),
            "null");

  auto page = store::Notebook(*app.store).page({});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->items.size(), 1u);
  const store::MemoItem& saved = page->items[0];
  EXPECT_EQ(saved.headword, "surface temperature");
  EXPECT_EQ(saved.meaning, "地表温度");
  EXPECT_EQ(saved.source_language, "en");
  EXPECT_EQ(saved.target_language, "zh-Hans");
  EXPECT_EQ(saved.context_sentence, "Urban green spaces lower surface temperatures.");
  EXPECT_EQ(saved.source_app, "notes.exe");
  EXPECT_EQ(saved.source_title, "Reading list");
  EXPECT_EQ(saved.created_at, testing::kStartMillis + 42);
  EXPECT_THAT(app.flow->calls(), ElementsAre("mark_term_saved 5 surface temperature"));
  EXPECT_THAT(app.event_names_to("notebook"), ElementsAre("notebook:changed"));
  EXPECT_EQ(app.shell.sent_to("notebook")[0].payload_json, "{}");
  EXPECT_THAT(app.account->calls(), ElementsAre("request_sync"));
}

TEST(PanelCommands, SavesNothingForATermThatIsNotAKeyTermByteForByte) {
  AppFixture app;
  show_panel(app, sentence_panel(5));
  for (const char* term : {"Surface temperature", " surface temperature", "surface", ""}) {
    EXPECT_EQ(app.invoke("panel", "panel_save_term", {{"term", term}}).json(), "null");
    EXPECT_TRUE(store::Notebook(*app.store).page({})->items.empty()) << term;
    EXPECT_THAT(app.flow->calls(), IsEmpty());
    EXPECT_THAT(app.shell.sent_events(), IsEmpty());
  }
}

TEST(PanelCommands, WithoutAnAccountASavedTermIsStampedByTheClockAndNudgesNothing) {
  testing::FixtureOptions options;
  options.with_account = false;
  AppFixture app(options);
  show_panel(app, sentence_panel(5));
  // The mark names the generation the term was taken from; the flow marks
  // only a panel that still shows it.
  EXPECT_EQ(app.invoke("panel", "panel_save_term", {{"term", "urban green spaces"}}).json(),
            "null");
  EXPECT_THAT(app.flow->calls(), ElementsAre("mark_term_saved 5 urban green spaces"));
  auto page = store::Notebook(*app.store).page({});
  ASSERT_EQ(page->items.size(), 1u);
  EXPECT_EQ(page->items[0].created_at, testing::kStartMillis);
  EXPECT_THAT(app.event_names_to("notebook"), ElementsAre("notebook:changed"));
}

// The term stays unsaved on the panel, which says why.
TEST(PanelCommands, AFailedKeyTermSaveIsShownOnThePanelAndLogged) {
  AppFixture app;
  show_panel(app, sentence_panel(5));
  app.execute("DROP TABLE memo_items");
  log::Capture log;
  EXPECT_EQ(app.invoke("panel", "panel_save_term", {{"term", "urban green spaces"}}).json(),
            "null");
  ASSERT_EQ(app.flow->calls().size(), 1u);
  EXPECT_THAT(app.flow->calls()[0],
              ::testing::StartsWith("show_save_failure 5 Couldn't save: database error: "));
  EXPECT_THAT(app.shell.sent_events(), IsEmpty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("WARN save term failed: database error: "));
}

TEST(PanelCommands, CopiesTheTextAndShowsCopiedOnlyWhenThereIsText) {
  struct Case {
    const char* command;
    FakePanel panel;
    std::optional<std::string> clipboard;
  };
  const Case cases[] = {
      {"panel_copy", panel_with([](FakePanel& p) { p.copy_text = "verpasst\nmissed"; }),
       "verpasst\nmissed"},
      {"panel_copy", FakePanel{}, std::nullopt},
      {"panel_copy_explanation",
       panel_with([](FakePanel& p) { p.explanation_text = "Why?\n\nBecause."; }),
       "Why?\n\nBecause."},
      {"panel_copy_explanation", FakePanel{}, std::nullopt},
  };
  for (const Case& c : cases) {
    AppFixture app;  // each starts with an empty clipboard
    show_panel(app, c.panel);
    EXPECT_EQ(app.invoke("panel", c.command).json(), "null");
    EXPECT_EQ(app.shell.clipboard_text(), c.clipboard) << c.command;
    EXPECT_EQ(app.flow->calls(),
              c.clipboard ? std::vector<std::string>{"mark_copied"} : std::vector<std::string>{});
  }
}

TEST(PanelCommands, SpeaksWhatThePanelShowsWhenTheJobRuns) {
  AppFixture app;
  show_panel(app, panel_with([](FakePanel& p) { p.speech = {"verpasst", "de"}; }));
  // The panel changes after the command answered and before its job can
  // read it (the job waits for the flow's lock): the job speaks what it reads.
  std::optional<shell::InvokeAnswer> answer;
  app.flow->edit([&](testing::FlowScript& script) {
    answer = app.invoke_only("panel", "panel_speak");
    EXPECT_EQ(answer->json(), "null");
    script.panel->speech = {"Zug", "de"};
  });
  app.pump();
  EXPECT_THAT(app.flow->calls(), ElementsAre("speak_aloud Zug de"));

  app.forget_records();
  hide_panel(app);
  app.invoke("panel", "panel_speak");
  EXPECT_THAT(app.flow->calls(), IsEmpty());
}

TEST(PanelCommands, DragsThePanelWindowWhenItExists) {
  AppFixture app;
  EXPECT_EQ(app.invoke("panel", "panel_drag_start").json(), "null");
  shell::WindowOptions options;
  options.page = "/panel.html";
  ASSERT_TRUE(app.shell.create_window("panel", options));
  EXPECT_EQ(app.invoke("panel", "panel_drag_start").json(), "null");
  EXPECT_EQ(app.shell.window("panel")->drags_started, 1);
}

TEST(PanelCommands, TheErrorButtonOpensOnlyAnHttpsUpgradePageOrStartsTheSignIn) {
  using core::LookupError;
  struct Case {
    std::optional<LookupError> lookup_failure;
    std::optional<LookupError> drawer_failure;
    json args;
    std::vector<std::string> flow_calls;
    std::vector<std::string> account_calls;
  };
  log::Capture log;
  const Case cases[] = {
      {LookupError::quota_exceeded(std::nullopt, "https://quarn.app/upgrade?plan=pro"),
       std::nullopt,
       json::object(),
       {"open_external_url https://quarn.app/upgrade?plan=pro"},
       {}},
      {LookupError::quota_exceeded(std::nullopt, std::nullopt),
       std::nullopt,
       json::object(),
       {},
       {}},
      {LookupError::quota_exceeded(std::nullopt, "ms-settings:regionlanguage"),
       std::nullopt,
       json::object(),
       {},
       {}},
      {LookupError::quota_exceeded(std::nullopt, "http://quarn.app/upgrade"),
       std::nullopt,
       json::object(),
       {},
       {}},
      {LookupError::quota_exceeded(std::nullopt, "https://quarn.app/a b"),
       std::nullopt,
       json::object(),
       {},
       {}},
      {LookupError::signed_out(), std::nullopt, json::object(), {}, {"start_sign_in"}},
      {LookupError::network("down"), std::nullopt, json::object(), {}, {}},
      // The drawer's failure, not the lookup's.
      {LookupError::signed_out(),
       LookupError::quota_exceeded(std::nullopt, "https://x.example/"),
       {{"drawer", true}},
       {"open_external_url https://x.example/"},
       {}},
      {LookupError::signed_out(), std::nullopt, {{"drawer", true}}, {}, {}},
      {LookupError::signed_out(), std::nullopt, {{"drawer", nullptr}}, {}, {"start_sign_in"}},
  };
  AppFixture app;
  for (const Case& c : cases) {
    app.forget_records();
    show_panel(app, panel_with([&](FakePanel& p) {
                 p.lookup_failure = c.lookup_failure;
                 p.drawer_failure = c.drawer_failure;
               }));
    EXPECT_EQ(app.invoke("panel", "panel_error_action", c.args).json(), "null");
    EXPECT_EQ(app.flow->calls(), c.flow_calls);
    EXPECT_EQ(app.account->calls(), c.account_calls);
  }
}

TEST(PanelCommands, AsksTrimmedQuestionsOfAtMostFiveHundredUtf16Units) {
  const std::string emoji = "\xf0\x9f\x98\x80";  // two UTF-16 units
  std::string emoji_250;
  for (int i = 0; i < 250; ++i) emoji_250 += emoji;
  struct Case {
    std::string question;
    std::optional<std::string> asked;
  };
  const Case cases[] = {
      {"  why here?\n", "why here?"},
      {"   ", std::nullopt},
      {" " + std::string(500, 'a') + " ", std::string(500, 'a')},
      {std::string(501, 'a'), std::nullopt},
      {emoji_250, emoji_250},
      {emoji_250 + emoji, std::nullopt},
      {std::string(1 << 20, 'q'), std::nullopt},
  };
  AppFixture app;
  show_panel(app);
  for (const Case& c : cases) {
    app.forget_records();
    EXPECT_EQ(app.invoke("panel", "panel_ask", {{"question", c.question}}).json(), "null");
    EXPECT_EQ(app.flow->calls(), c.asked ? std::vector<std::string>{"ask_follow_up " + *c.asked}
                                         : std::vector<std::string>{});
  }
}

TEST(PanelCommands, ContentHeightsReachTheFlowBounded) {
  struct Case {
    json height;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {212.5, {"set_panel_content_height 212.5"}},   {300, {"set_panel_content_height 300.0"}},
      {-40, {"set_panel_content_height 0.0"}},       {1e308, {"set_panel_content_height 32767.0"}},
      {std::numeric_limits<double>::infinity(), {}}, {std::numeric_limits<double>::quiet_NaN(), {}},
  };
  AppFixture app;
  show_panel(app);
  for (const Case& c : cases) {
    app.forget_records();
    EXPECT_EQ(app.invoke("panel", "panel_content_size", {{"height", c.height}}).json(), "null");
    EXPECT_EQ(app.flow->calls(), c.calls) << c.height.dump();
  }
}

}  // namespace
}  // namespace quarn::app
