// Where the panel and the toast go: below or above the word, inside the
// work area, the drawer's side, a pinned panel's own place, and the scale
// and origin of the monitor.

#include <gtest/gtest.h>

#include <limits>

#include "quarn/app/flow/panel/placement.hpp"

namespace quarn::app {
namespace {

const MonitorGeometry kMonitor{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0};

TEST(PlacePanelTest, BelowAboveAndAlongTheEdgesOfTheWorkArea) {
  struct Case {
    const char* name;
    core::ScreenRect anchor;
    double content_height;
    MonitorGeometry monitor;
    PanelPlacement expected;
  };
  const MonitorGeometry short_area{{0, 0, 1920, 1080}, {0, 0, 1920, 200}, 1.0};
  const Case cases[] = {
      {"below, centred", {600, 400, 60, 20}, 160, kMonitor, {440, 428, 380, 160, false}},
      // Its bottom 8 px above the word's top.
      {"near the bottom", {600, 950, 60, 20}, 160, kMonitor, {440, 782, 380, 160, false}},
      // Neither fits: the smaller of 8 below the top and 8 above the bottom.
      {"short work area", {600, 80, 60, 20}, 300, short_area, {440, -108, 380, 300, false}},
      {"left edge", {0, 400, 20, 20}, 160, kMonitor, {8, 428, 380, 160, false}},
      {"right edge", {1900, 400, 20, 20}, 160, kMonitor, {1532, 428, 380, 160, false}},
      {"low content", {600, 400, 60, 20}, 30, kMonitor, {440, 428, 380, 60, false}},
      {"tall content", {600, 400, 60, 20}, 600, kMonitor, {440, 428, 380, 380, false}},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(place_panel(each.anchor, kWordPanelWidth, each.content_height, false, each.monitor),
              each.expected)
        << each.name;
  }
}

TEST(PlacePanelTest, TheDrawerOpensRightThenLeftThenShiftsTheWindow) {
  // Room on the right.
  EXPECT_EQ(place_panel({600, 100, 60, 20}, 380, 600, true, kMonitor),
            (PanelPlacement{440, 128, 741, 520, false}));
  // At the right edge the drawer opens on the left; the panel keeps its place.
  EXPECT_EQ(place_panel({1900, 100, 20, 20}, 380, 160, true, kMonitor),
            (PanelPlacement{1532 - 361, 128, 741, 160, true}));
  // No room on either side: the window shifts, the drawer stays right.
  const MonitorGeometry narrow{{0, 0, 900, 1080}, {0, 0, 900, 1040}, 1.0};
  EXPECT_EQ(place_panel({380, 100, 20, 20}, 380, 160, true, narrow),
            (PanelPlacement{151, 128, 741, 160, false}));
}

TEST(PlacePanelTest, APinnedPanelKeepsItsOwnPlace) {
  // Closing the drawer that was on the left: the window loses the drawer's
  // width on its left, so the panel itself stays where it is.
  EXPECT_EQ(place_pinned_panel({1171, 128, 741, 160}, true, 380, 160, false, kMonitor),
            (PanelPlacement{1532, 128, 380, 160, false}));
  // Content that would reach below the work area lifts the panel.
  EXPECT_EQ(place_pinned_panel({100, 900, 380, 160}, false, 380, 300, false, kMonitor),
            (PanelPlacement{100, 732, 380, 300, false}));
}

TEST(PlacePanelTest, LogicalGapsAndSizesOnAScaledMonitorAwayFromTheOrigin) {
  const MonitorGeometry scaled{{1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 1.5};
  // The anchor at logical (1920 + 600, 400): the panel 8 logical px below it.
  const PanelPlacement placed = place_panel({2820, 600, 90, 30}, 380, 160, false, scaled);
  EXPECT_EQ(placed, (PanelPlacement{2580, 642, 570, 240, false}));
}

TEST(PlaceToastTest, BelowOrAboveThePointInsideTheWorkArea) {
  struct Case {
    const char* name;
    Point point;
    double width;
    double height;
    core::ScreenRect expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"room below", {960, 500}, 280, 56, {821, 528, 280, 56}},
      {"20 px above the bottom", {960, 1020}, 280, 56, {821, 956, 280, 56}},
      {"left edge", {0, 500}, 280, 56, {8, 528, 280, 56}},
      {"right edge", {1919, 500}, 280, 56, {1632, 528, 280, 56}},
      // A zero or unreadable size is taken as the default size, never as
      // the whole work area.
      {"zero height", {960, 500}, 300, 0, {821, 528, 280, 56}},
      {"not a number", {960, 500}, nan, 40, {821, 528, 280, 56}},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(place_toast(each.point, each.width, each.height, kMonitor), each.expected)
        << each.name;
  }
  const MonitorGeometry scaled{{1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 1.5};
  // Logical point (2520, 400): the toast at logical (2380.5, 428), 280 x 56.
  EXPECT_EQ(place_toast({2820, 600}, 280, 56, scaled), (core::ScreenRect{2611, 642, 420, 84}));
}

}  // namespace
}  // namespace quarn::app
