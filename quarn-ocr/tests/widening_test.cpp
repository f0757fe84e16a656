#include <gtest/gtest.h>

#include <limits>

#include "quarn/ocr/widening.hpp"

namespace quarn::ocr {
namespace {

constexpr std::uint8_t kAll =
    CutEdges::kLeft | CutEdges::kRight | CutEdges::kTop | CutEdges::kBottom;
const ScreenRect kScreen{0, 0, 1920, 1080};

struct ExpandCase {
  const char* name;
  ScreenRect capture;
  std::uint8_t cut;
  double line_height;
  std::size_t pass;
  ScreenRect bounds;
  std::optional<ScreenRect> expected;
};

TEST(ExpandCapture, CutEdgesMoveOutwardsByTheStepOfThePass) {
  const ScreenRect capture{100, 100, 640, 160};
  const ExpandCase cases[] = {
      {"right after pass 1", capture, CutEdges::kRight, 20, 1, kScreen,
       ScreenRect{100, 100, 1120, 160}},
      {"right and bottom after pass 2", capture, CutEdges::kRight | CutEdges::kBottom, 20, 2,
       kScreen, ScreenRect{100, 100, 1280, 320}},
      {"pass 0 steps like pass 1", capture, CutEdges::kRight, 20, 0, kScreen,
       ScreenRect{100, 100, 1120, 160}},
      {"later passes keep the last step", capture, CutEdges::kBottom, 20, 7, kScreen,
       ScreenRect{100, 100, 640, 320}},
      {"bottom after pass 1", capture, CutEdges::kBottom, 20, 1, kScreen,
       ScreenRect{100, 100, 640, 240}},
      {"left and top", capture, CutEdges::kLeft | CutEdges::kTop, 20, 1, kScreen,
       ScreenRect{0, 20, 740, 240}},
      {"small line height counts as 12", capture, CutEdges::kBottom, 8, 1, kScreen,
       ScreenRect{100, 100, 640, 208}},
      {"large line height counts as 40", capture, CutEdges::kBottom, 60, 1, kScreen,
       ScreenRect{100, 100, 640, 320}},
      {"NaN line height counts as 12", capture, CutEdges::kBottom,
       std::numeric_limits<double>::quiet_NaN(), 1, kScreen, ScreenRect{100, 100, 640, 208}},
      {"cut at the corner of the bounds",
       {0, 0, 640, 160},
       kAll,
       40,
       2,
       kScreen,
       ScreenRect{0, 0, 1280, 480}},
      {"already on the bounds' right edge",
       {1280, 100, 640, 160},
       CutEdges::kRight,
       20,
       1,
       kScreen,
       std::nullopt},
      {"nothing cut", capture, 0, 20, 1, kScreen, std::nullopt},
      {"bounds equal to the capture", capture, kAll, 20, 1, capture, std::nullopt},
      {"outside the bounds",
       {3000, 3000, 100, 100},
       CutEdges::kRight,
       20,
       1,
       kScreen,
       std::nullopt},
      {"infinite capture",
       {0, 0, std::numeric_limits<double>::infinity(), 10},
       CutEdges::kRight,
       20,
       1,
       kScreen,
       std::nullopt},
      {"NaN bounds",
       capture,
       CutEdges::kRight,
       20,
       1,
       {0, 0, std::numeric_limits<double>::quiet_NaN(), 1080},
       std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expand_capture(c.capture, CutEdges{c.cut}, c.line_height, 420, 180, c.bounds, c.pass,
                             ExpansionPolicy::defaults()),
              c.expected)
        << c.name;
  }
}

TEST(ExpandCapture, StepListsOfOneOrNoEntries) {
  const ScreenRect capture{100, 100, 640, 160};
  ExpansionPolicy one = ExpansionPolicy::defaults();
  one.horizontal_steps = {100};
  for (std::size_t pass : {1u, 2u, 5u}) {
    EXPECT_EQ(expand_capture(capture, CutEdges{CutEdges::kRight}, 20, 0, 0, kScreen, pass, one),
              (ScreenRect{100, 100, 740, 160}));
  }
  ExpansionPolicy none = ExpansionPolicy::defaults();
  none.horizontal_steps.clear();
  none.vertical_steps.clear();
  EXPECT_EQ(expand_capture(capture, CutEdges{kAll}, 20, 0, 0, kScreen, 1, none), std::nullopt);
}

TEST(ExpandCapture, AWideningPastTheAreaLimitIsCutBackAroundThePointer) {
  const auto next = expand_capture({1000, 800, 640, 160}, CutEdges{kAll}, 40, 1320, 880,
                                   {0, 0, 3840, 2160}, 2, ExpansionPolicy::defaults());
  ASSERT_TRUE(next.has_value());
  const double height = 1'000'000.0 / 1920.0;
  EXPECT_DOUBLE_EQ(next->x, 360);
  EXPECT_DOUBLE_EQ(next->width, 1920);
  EXPECT_DOUBLE_EQ(next->height, height);
  EXPECT_DOUBLE_EQ(next->y, 880 - height / 2);
}

TEST(LimitCaptureArea, CutsHeightThenWidthWithinTheBounds) {
  const ScreenRect bounds{0, 0, 3840, 2160};
  // Small enough: unchanged.
  EXPECT_EQ(limit_capture_area({0, 0, 1000, 1000}, 1e6, 0, 0, 10, 10, bounds),
            (ScreenRect{0, 0, 1000, 1000}));
  // The band centred on a pointer near the bottom is moved inside the bounds.
  EXPECT_EQ(limit_capture_area({0, 0, 2000, 2000}, 1e6, 100, 2150, 2000, 100, bounds),
            (ScreenRect{0, 1660, 2000, 500}));
  // Height cannot go below the capture's own: the width is cut too, around the pointer.
  EXPECT_EQ(limit_capture_area({0, 0, 4000, 2000}, 1e6, 50, 100, 200, 1000, bounds),
            (ScreenRect{0, 0, 1000, 1000}));
  // Never below the size before widening, even when that exceeds the area.
  EXPECT_EQ(limit_capture_area({0, 0, 3000, 3000}, 1e6, 1500, 1500, 2000, 2000, {0, 0, 4000, 4000}),
            (ScreenRect{500, 500, 2000, 2000}));
}

TEST(MarkCutText, EllipsesOnTheCutSides) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {CutEdges::kTop, "\u2026word"},
      {CutEdges::kLeft, "\u2026word"},
      {CutEdges::kRight, "word\u2026"},
      {CutEdges::kBottom, "word\u2026"},
      {CutEdges::kLeft | CutEdges::kBottom, "\u2026word\u2026"},
      {0, "word"},
  };
  for (const auto& [cut, expected] : cases)
    EXPECT_EQ(mark_cut_text("word", CutEdges{cut}), expected);
  EXPECT_EQ(mark_cut_text("", CutEdges{kAll}), "");
}

}  // namespace
}  // namespace quarn::ocr
