// The area overlay: where it opens, what its page is told, how a drag turns
// into a physical area, every way it closes, and the picture of the screen
// it shows over where no compositor runs.

#include "quarn/app/flow/trigger/area_overlay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/app/protocol/events.hpp"
#include "support/trigger_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::FakePlatformOptions;
using ::testing::IsEmpty;
using testing::TriggerFixture;

FakePlatformOptions two_monitors() {
  FakePlatformOptions options;
  options.monitors = {
      {.id = 1,
       .bounds = {0, 0, 1920, 1080},
       .work_area = {0, 0, 1920, 1040},
       .dpi = 96,
       .primary = true},
      {.id = 2, .bounds = {1920, 0, 3840, 1080}, .work_area = {1920, 0, 3840, 1040}, .dpi = 144}};
  return options;
}

TEST(AreaOverlay, TheHintFollowsTheModeFirstThenTheHold) {
  EXPECT_EQ(overlay_hint(OverlayMode::screen, true), kScreenHint);
  EXPECT_EQ(overlay_hint(OverlayMode::screen, false), kScreenHint);
  EXPECT_EQ(overlay_hint(OverlayMode::area, true), kHoldHint);
  EXPECT_EQ(overlay_hint(OverlayMode::area, false), kAreaHint);
}

TEST(AreaOverlay, OpensOverTheWholeMonitorUnderThePointAfterThePanelIsGone) {
  TriggerFixture app(two_monitors());
  PanelGeometry pinned;
  pinned.pinned = true;
  app.presenter.put_panel(pinned);
  app.edit_settings([](auto& s) { s.appearance = core::Appearance::dark; });
  app.triggers->show_overlay({2500, 300}, true, OverlayMode::area);
  app.settle();

  EXPECT_THAT(app.presenter.calls(), ElementsAre("hide_panel"));
  EXPECT_THAT(app.presenter.placements(), ElementsAre("overlay 1920 0 1920 1080 scale=1.5"));
  const OverlayState state = app.triggers->overlay().snapshot();
  EXPECT_EQ(state,
            (OverlayState{{1920, 0, 1920, 1080}, 1.5, true, false, true, OverlayMode::area}));
  EXPECT_THAT(app.shell.sent_to("overlay"),
              ElementsAre(shell::SentEvent{"overlay", "overlay:show",
                                           overlay_show_payload(true, kHoldHint)}));
  const shell::HeadlessWindow* window = app.shell.window("overlay");
  EXPECT_TRUE(window->visible);
  EXPECT_FALSE(window->focused);
  EXPECT_EQ(window->position, (shell::PhysicalPosition{1920, 0}));
  // The compositor shows the desktop through it: no picture is taken.
  EXPECT_EQ(window->backdrop, nullptr);
  EXPECT_TRUE(app.fake.screen->captures().empty());
  ASSERT_FALSE(app.pointer_watch_commands().empty());
  EXPECT_TRUE(app.pointer_watch_commands().back().value);
}

TEST(AreaOverlay, APageLoadedAgainWhileItIsOpenIsToldItsHintAgainInTheCurrentTheme) {
  TriggerFixture app;
  EXPECT_EQ(app.triggers->overlay_replay(), std::nullopt);
  app.triggers->show_overlay({300, 300}, false, OverlayMode::screen);
  app.settle();
  EXPECT_EQ(app.triggers->overlay_replay(), overlay_show_payload(false, kScreenHint));
  app.edit_settings([](auto& s) { s.appearance = core::Appearance::dark; });
  EXPECT_EQ(app.triggers->overlay_replay(), overlay_show_payload(true, kScreenHint));
  app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
  app.settle();
  EXPECT_EQ(app.triggers->overlay_replay(), std::nullopt);
}

TEST(AreaOverlay, WithoutMonitorFactsItCoversTheDefaultScreen) {
  FakePlatformOptions options;
  options.monitors = {};
  TriggerFixture app(options);
  app.triggers->show_overlay({5000, 5000}, false, OverlayMode::screen);
  EXPECT_EQ(app.triggers->overlay().snapshot().monitor, (core::ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(app.triggers->overlay().snapshot().scale, 1.0);
}

TEST(AreaOverlay, ADragBecomesAPhysicalAreaOnItsMonitor) {
  TriggerFixture app(two_monitors());
  app.triggers->show_overlay({2500, 300}, false, OverlayMode::area);
  app.settle();
  app.presenter.clear();
  app.triggers->complete_area_selection(100, 50, 200, 80);
  app.settle();
  EXPECT_FALSE(app.visible("overlay"));
  EXPECT_FALSE(app.triggers->overlay_active());
  app.advance(60ms);
  // Nothing to read there: the toast sits at the centre of (2070, 75, 300, 120).
  EXPECT_THAT(app.presenter.calls(),
              ElementsAre("show_toast \"No readable text here\" at 2220 135"));
  const auto captures = app.fake.screen->captures();
  ASSERT_FALSE(captures.empty());
}

TEST(AreaOverlay, SmallNonFiniteOrLateDragsCaptureNothing) {
  struct Case {
    const char* name;
    double x, y, width, height;
    bool cancel_first;
  };
  const Case cases[] = {
      {"5 x 100", 10, 10, 5, 100, false},
      {"100 x 5", 10, 10, 100, 5, false},
      {"not a number", 10, 10, std::nan(""), 100, false},
      {"after Escape cancelled it", 10, 10, 200, 200, true},
  };
  for (const Case& c : cases) {
    TriggerFixture app;
    app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
    if (c.cancel_first) app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
    app.shell.clear_sent_events();
    app.presenter.clear();
    app.triggers->complete_area_selection(c.x, c.y, c.width, c.height);
    app.advance(200ms);
    EXPECT_FALSE(app.visible("overlay")) << c.name;
    EXPECT_FALSE(app.triggers->overlay_active()) << c.name;
    EXPECT_THAT(app.presenter.calls(), IsEmpty()) << c.name;
    EXPECT_TRUE(app.fake.screen->captures().empty()) << c.name;
  }

  // 6 x 6 is captured.
  TriggerFixture app;
  app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
  app.triggers->complete_area_selection(10, 10, 6, 6);
  app.advance(60ms);
  EXPECT_FALSE(app.fake.screen->captures().empty());
}

TEST(AreaOverlay, CancellingKeepsThePointerWatchOnWhileAPanelIsShown) {
  TriggerFixture app;
  app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
  app.presenter.put_panel(PanelGeometry{});
  app.triggers->cancel_overlay();
  app.settle();
  EXPECT_TRUE(app.pointer_watch_commands().back().value);

  app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
  app.triggers->cancel_overlay();
  app.settle();
  EXPECT_FALSE(app.pointer_watch_commands().back().value);
  EXPECT_EQ(app.triggers->overlay().snapshot(), OverlayState{});
}

TEST(AreaOverlay, OpeningAgainStartsOverOnTheNewMonitorAndMode) {
  TriggerFixture app(two_monitors());
  app.triggers->show_overlay({300, 300}, true, OverlayMode::area);
  app.triggers->overlay().mark_dragging();
  app.triggers->show_overlay({2500, 300}, false, OverlayMode::screen);
  const OverlayState state = app.triggers->overlay().snapshot();
  EXPECT_EQ(state.monitor.x, 1920);
  EXPECT_FALSE(state.dragging);
  EXPECT_FALSE(state.by_hold);
  EXPECT_EQ(state.mode, OverlayMode::screen);
}

// The picture's pixel at a place on its monitor, as 0xRRGGBB.
std::uint32_t picture_pixel(const shell::Backdrop& picture, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
  return (picture.bgra[at + 2] << 16) | (picture.bgra[at + 1] << 8) | picture.bgra[at];
}

TEST(AreaOverlay, WithoutACompositorItShowsOverAPictureOfItsMonitorTakenFirst) {
  struct Case {
    const char* name;
    bool panel_shown;
    std::chrono::milliseconds wait;  // before the picture is taken
  };
  const Case cases[] = {
      {"nothing of the program's shown", false, 0ms},
      {"after the panel is gone", true, 60ms},
  };
  for (const Case& c : cases) {
    TriggerFixture app(two_monitors());
    app.fake.input.windows->set_compositing(false);
    app.fake.screen->pixels().fill({1930, 20, 40, 30}, {.blue = 0xcc, .green = 0x66, .red = 0x11});
    if (c.panel_shown) app.presenter.put_panel(PanelGeometry{});
    app.triggers->show_overlay({2500, 300}, false, OverlayMode::area);
    if (c.wait > 0ms) {
      app.advance(c.wait - 1ms);
      EXPECT_FALSE(app.visible("overlay")) << c.name << ": shown before its picture";
      EXPECT_TRUE(app.fake.screen->captures().empty()) << c.name << ": taken with the panel up";
    }
    app.advance(c.wait > 0ms ? 1ms : 0ms);
    EXPECT_THAT(app.fake.screen->captures(), ElementsAre(media::CaptureRect{1920, 0, 1920, 1080}))
        << c.name;
    EXPECT_TRUE(app.visible("overlay")) << c.name;
    EXPECT_THAT(app.presenter.placements(), ElementsAre("overlay 1920 0 1920 1080 scale=1.5"))
        << c.name;
    const auto& picture = app.shell.window("overlay")->backdrop;
    ASSERT_NE(picture, nullptr) << c.name;
    EXPECT_EQ(picture->width, 1920u);
    EXPECT_EQ(picture->height, 1080u);
    EXPECT_EQ(picture_pixel(*picture, 10, 20), 0x1166ccu) << c.name;
    EXPECT_EQ(picture_pixel(*picture, 100, 100), 0xffffffu) << c.name;

    app.send(InputEvent::at(InputEventKind::Escape, 0, 0));
    app.settle();
    EXPECT_FALSE(app.visible("overlay")) << c.name;
    EXPECT_EQ(app.shell.window("overlay")->backdrop, nullptr) << c.name << ": picture kept";
  }
}

TEST(AreaOverlay, ItsPictureFollowsACompositorThatStartsOrStopsBetweenOpenings) {
  TriggerFixture app;
  for (const bool composited : {false, true, false}) {
    app.fake.input.windows->set_compositing(composited);
    const std::size_t taken = app.fake.screen->captures().size();
    app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
    app.advance(0ms);
    EXPECT_TRUE(app.visible("overlay")) << composited;
    EXPECT_EQ(app.shell.window("overlay")->backdrop != nullptr, !composited) << composited;
    EXPECT_EQ(app.fake.screen->captures().size(), taken + (composited ? 0 : 1)) << composited;
    app.triggers->cancel_overlay();
    app.settle();
  }
}

TEST(AreaOverlay, OpenedAgainBeforeItsPictureOnlyTheLastOpeningShows) {
  struct Case {
    const char* name;
    bool second_on_other_monitor;  // else cancelled
  };
  for (const Case& c : {Case{"opened on the other monitor", true}, Case{"cancelled", false}}) {
    TriggerFixture app(two_monitors());
    app.fake.input.windows->set_compositing(false);
    app.presenter.put_panel(PanelGeometry{});
    app.triggers->show_overlay({300, 300}, false, OverlayMode::area);  // waits for the panel
    app.settle();
    if (c.second_on_other_monitor) {
      app.triggers->show_overlay({2500, 300}, false, OverlayMode::screen);
    } else {
      app.triggers->cancel_overlay();
    }
    app.advance(200ms);
    if (c.second_on_other_monitor) {
      EXPECT_THAT(app.fake.screen->captures(),
                  ElementsAre(media::CaptureRect{1920, 0, 1920, 1080}));
      EXPECT_THAT(app.presenter.placements(), ElementsAre("overlay 1920 0 1920 1080 scale=1.5"));
      EXPECT_TRUE(app.visible("overlay"));
    } else {
      EXPECT_THAT(app.fake.screen->captures(), IsEmpty());
      EXPECT_FALSE(app.visible("overlay"));
      EXPECT_EQ(app.shell.window("overlay")->backdrop, nullptr);
    }
  }
}

TEST(AreaOverlay, OpenedAgainOnItsMonitorWhileOpenItKeepsItsPicture) {
  TriggerFixture app;
  app.fake.input.windows->set_compositing(false);
  app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
  app.advance(0ms);
  const auto picture = app.shell.window("overlay")->backdrop;
  ASSERT_NE(picture, nullptr);
  // The picture would show the overlay itself now.
  app.triggers->show_overlay({900, 500}, false, OverlayMode::screen);
  app.settle();
  EXPECT_TRUE(app.visible("overlay"));
  EXPECT_EQ(app.shell.window("overlay")->backdrop, picture);
  app.advance(200ms);
  EXPECT_EQ(app.fake.screen->captures().size(), 1u);
}

TEST(AreaOverlay, APictureThatCannotBeTakenIsLoggedAndTheOverlayShowsWithout) {
  TriggerFixture app;
  app.fake.input.windows->set_compositing(false);
  app.fake.screen->pixels().copy_failure = media::CaptureError(os_failure("gone"));
  app.triggers->show_overlay({300, 300}, false, OverlayMode::area);
  app.advance(0ms);
  EXPECT_TRUE(app.visible("overlay"));
  EXPECT_EQ(app.shell.window("overlay")->backdrop, nullptr);
  EXPECT_THAT(app.log_lines(), ::testing::Contains(::testing::HasSubstr(
                                   "the area overlay shows without a picture of the screen")));
}

}  // namespace
}  // namespace quarn::app
