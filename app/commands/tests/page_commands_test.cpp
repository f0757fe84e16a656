// The toast, overlay and screen-translation pages' commands, and the two
// every page has: ui_ready with its replays, and open_url.

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/protocol/events.hpp"
#include "quarn/app/protocol/panel_json.hpp"
#include "support/app_fixture.hpp"

namespace quarn::app {
namespace {

using nlohmann::json;
using testing::AppFixture;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(ToastAndOverlay, SizesAndRectanglesReachTheFlowBounded) {
  struct Case {
    const char* command;
    json args;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"toast_content_size",
       {{"width", 100.2}, {"height", 56}},
       {"set_toast_content_size 100.2 56.0"}},
      {"toast_content_size",
       {{"width", 1e308}, {"height", -3}},
       {"set_toast_content_size 32767.0 0.0"}},
      {"toast_content_size", {{"width", kInfinity}, {"height", 56}}, {}},
      {"toast_shown", json::object(), {"toast_shown"}},
      {"overlay_complete",
       {{"x", 10}, {"y", 20.5}, {"width", 300}, {"height", 5}},
       {"complete_area_selection 10.0 20.5 300.0 5.0"}},
      {"overlay_complete",
       {{"x", -1e308}, {"y", 1e308}, {"width", 1e308}, {"height", -1e308}},
       {"complete_area_selection -32767.0 32767.0 32767.0 0.0"}},
      // Not a rectangle: the overlay closes as if cancelled.
      {"overlay_complete",
       {{"x", std::numeric_limits<double>::quiet_NaN()}, {"y", 0}, {"width", 100}, {"height", 100}},
       {"cancel_overlay"}},
      {"overlay_complete",
       {{"x", 0}, {"y", 0}, {"width", kInfinity}, {"height", 100}},
       {"cancel_overlay"}},
  };
  AppFixture app;
  for (const Case& c : cases) {
    app.forget_records();
    EXPECT_EQ(app.invoke("overlay", c.command, c.args).json(), "null");
    EXPECT_EQ(app.flow->calls(), c.calls) << c.args.dump();
  }
}

TEST(ScreenCopy, JoinsEachBlocksTranslationOrElseItsRecognisedText) {
  struct Case {
    std::vector<std::string> blocks;
    std::vector<std::pair<std::size_t, std::string>> translations;
    std::optional<std::string> clipboard;
  };
  const Case cases[] = {
      {{"Die Stadt", "  ", "Weiterlesen"}, {}, "Die Stadt\nWeiterlesen"},
      {{"Die Stadt", "Mehr", "Weiterlesen"},
       {{2, "Read more"}, {0, "The city"}, {0, "a later one"}},
       "The city\nMehr\nRead more"},
      {{"a", "b"}, {{0, " "}, {1, "\t"}}, std::nullopt},
      {{}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    AppFixture app;
    app.flow->edit([&](auto& script) { script.screen_texts = {c.blocks, c.translations}; });
    EXPECT_EQ(app.invoke("screentranslate", "screen_copy").json(), "null");
    EXPECT_EQ(app.shell.clipboard_text(), c.clipboard);
    EXPECT_THAT(app.shell.sent_events(), IsEmpty());
  }
}

class UiReady : public ::testing::Test {
 protected:
  std::vector<std::string> ready(const std::string& label) {
    app.shell.clear_sent_events();
    EXPECT_EQ(app.invoke(label, "ui_ready").json(), "null");
    return app.event_names_to(label);
  }
  AppFixture app;
};

TEST_F(UiReady, RecordsTheLabelAndSendsTheThemeFirst) {
  for (const char* label : {"toast", "overlay", "notebook"}) {
    EXPECT_THAT(ready(label), ElementsAre("panel:theme")) << label;
    EXPECT_TRUE(app.state->ready_pages.contains(label));
  }
  // A reload reports again and gets the theme again; the set is unchanged.
  EXPECT_THAT(ready("toast"), ElementsAre("panel:theme"));
  EXPECT_EQ(app.state->ready_pages.snapshot().size(), 3u);

  app.flow->edit([](auto& script) { script.theme = {true, false}; });
  ready("toast");
  EXPECT_EQ(app.shell.sent_to("toast")[0].payload_json,
            R"({"dark":false,"reduceTransparency":true})");
  app.state->settings.appearance = core::Appearance::dark;
  ready("toast");
  EXPECT_EQ(app.shell.sent_to("toast")[0].payload_json,
            R"({"dark":true,"reduceTransparency":true})");
}

TEST_F(UiReady, ReplaysTheShownPanel) {
  EXPECT_THAT(ready("panel"), ElementsAre("panel:theme"));
  core::PanelView view;
  view.lookup_id = 3;
  app.flow->edit([&](auto& script) {
    script.panel.emplace();
    script.panel->view = view;
  });
  EXPECT_THAT(ready("panel"), ElementsAre("panel:theme", "panel:show"));
  EXPECT_EQ(app.shell.sent_to("panel")[1].payload_json,
            "{\"model\":" + panel_view_json(view) + "}");
  // The window itself is left alone.
  EXPECT_EQ(app.shell.window("panel"), nullptr);
}

TEST_F(UiReady, ReplaysTheOpenOverlaysHint) {
  const std::string payload = R"({"dark":true,"hint":"Drag to select an area · Esc to cancel"})";
  app.flow->edit([&](auto& script) { script.overlay_replay = payload; });
  EXPECT_THAT(ready("overlay"), ElementsAre("panel:theme", "overlay:show"));
  EXPECT_EQ(app.shell.sent_to("overlay")[1].payload_json, payload);
  EXPECT_EQ(app.shell.window("overlay"), nullptr);  // nothing shown or moved
}

TEST_F(UiReady, ReplaysTheScreenTranslationInArrivalOrder) {
  EXPECT_THAT(ready("screentranslate"), ElementsAre("panel:theme"));
  app.flow->edit([](auto& script) {
    script.screen_replay = ScreenTranslationReplay{
        R"({"dark":false,"read":{"blocks":[],"height":1.0,"picture":"","width":1.0}})",
        {{2, "Read more"}, {0, "The city"}, {1, "More"}}};
  });
  EXPECT_THAT(ready("screentranslate"), ElementsAre("panel:theme", "screen:show", "screen:block",
                                                    "screen:block", "screen:block"));
  const auto sent = app.shell.sent_to("screentranslate");
  EXPECT_EQ(sent[1].payload_json,
            R"({"dark":false,"read":{"blocks":[],"height":1.0,"picture":"","width":1.0}})");
  EXPECT_EQ(sent[2].payload_json, R"({"index":2,"text":"Read more"})");
  EXPECT_EQ(sent[4].payload_json, R"({"index":1,"text":"More"})");
}

TEST_F(UiReady, SendsTheSettingsViewOnlyToThePageThatReported) {
  EXPECT_THAT(ready("onboarding"), ElementsAre("panel:theme", "settings:changed"));
  EXPECT_THAT(app.event_names_to("settings"), IsEmpty());
  const json payload = app.events_to("onboarding")[1].second;
  ASSERT_EQ(payload.size(), 1u);
  EXPECT_EQ(payload["view"]["version"], "0.1.0");
  // The recognition languages are not read again for it.
  EXPECT_THAT(app.flow->calls(), IsEmpty());
  EXPECT_THAT(ready("settings"), ElementsAre("panel:theme", "settings:changed"));
}

TEST(OpenUrl, OpensOnlyPlainHttpsPagesInTheirSerialisedForm) {
  struct Case {
    std::string url;
    std::optional<std::string> opened;  // none: refused
  };
  const Case cases[] = {
      {"https://quarn.app/help", "https://quarn.app/help"},
      {"https://Example.COM/a?b=c#d", "https://example.com/a?b=c#d"},
      {"https://example.com/caf\xc3\xa9", "https://example.com/caf%C3%A9"},
      {"http://quarn.app/", std::nullopt},
      {"HTTPS://quarn.app/", std::nullopt},
      {"https:quarn.app", std::nullopt},
      {"https://", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
      {"https://example.com/a b", std::nullopt},
      {"https://example.com/\t--new-window", std::nullopt},
      {"https://example.com/\" --flag", std::nullopt},
      {"https://example.com/\n", std::nullopt},
      {" https://example.com/", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ms-settings:regionlanguage", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"", std::nullopt},
  };
  AppFixture app;
  for (const Case& c : cases) {
    app.forget_records();
    auto answer = app.invoke("notebook", "open_url", {{"url", c.url}});
    if (c.opened) {
      EXPECT_EQ(answer.json(), "null") << c.url;
      EXPECT_THAT(app.flow->calls(), ElementsAre("open_external_url " + *c.opened));
    } else {
      EXPECT_EQ(answer.rejection(), "Only https links open from Quarn.") << c.url;
      EXPECT_THAT(app.flow->calls(), IsEmpty()) << c.url;
    }
  }
  app.flow->edit([](auto& script) {
    script.open_url_result = fail(std::string("the shell could not open the URL (code 2)"));
  });
  EXPECT_EQ(app.invoke("notebook", "open_url", {{"url", "https://quarn.app/"}}).rejection(),
            "the shell could not open the URL (code 2)");
}

}  // namespace
}  // namespace quarn::app
