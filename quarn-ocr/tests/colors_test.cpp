/*
 * Checks which background and text colours are read for a rectangle of a picture. The tests paint
 * a small canvas and pass it to block_colors, which takes the background from samples in a ring
 * around the rectangle and reports a busy background when too few of them agree. Other cases cover
 * the fallback colours, samples outside the picture and extreme rectangles. The last test covers
 * median_color on its own.
 */
#include <gtest/gtest.h>

#include <limits>

#include "quarn/ocr/blocks.hpp"
#include "support/canvas.hpp"

namespace quarn::ocr {
namespace {

using testing::Canvas;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kBar{20, 40, 120};

TEST(BlockColors, TextOnAFlatColour) {
  struct FlatCase {
    const char* name;
    Rgb page;
    Rgb ink;
    Rgb expected_text;
  };
  // The ink is returned as found when it stands out from the page. When the two are too close,
  // black is used on the light page and white on the dark one.
  const FlatCase cases[] = {
      {"black on white", kWhite, kBlack, kBlack},
      {"white on a dark blue bar", kBar, kWhite, kWhite},
      {"red on white", kWhite, {200, 0, 0}, {200, 0, 0}},
      {"light grey on white falls back to black", kWhite, {200, 200, 200}, kBlack},
      {"dark grey on black falls back to white", kBlack, {40, 40, 40}, kWhite},
  };
  const ScreenRect line{40, 40, 120, 30};
  for (const auto& c : cases) {
    Canvas canvas(200, 120, c.page);
    canvas.text(line, c.ink);
    const BlockColors colours = block_colors(canvas.image(), line);
    EXPECT_EQ(colours.background, c.page) << c.name;
    EXPECT_EQ(colours.text, c.expected_text) << c.name;
    EXPECT_FALSE(colours.busy) << c.name;
  }
}

TEST(BlockColors, DefaultTextColourFollowsTheBackgroundsLuma) {
  // Nothing is painted inside the rectangle, so the text colour has to be the default. The switch
  // lies between grey 127, which gets white, and grey 128, which gets black.
  const ScreenRect line{20, 20, 60, 20};
  EXPECT_EQ(block_colors(Canvas(100, 60, {128, 128, 128}).image(), line).text, kBlack);
  EXPECT_EQ(block_colors(Canvas(100, 60, {127, 127, 127}).image(), line).text, kWhite);
}

TEST(BlockColors, WithoutRingSamplesTheResultIsWhiteAndBlack) {
  // The canvas is dark blue, so a white background in the result shows that no sample of it was
  // used.
  const Canvas canvas(100, 60, kBar);
  const BlockColors neutral{kWhite, kBlack, false};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ScreenRect rects[] = {
      {500, 500, 50, 20},  // wholly outside
      {0, 0, 100, 60},     // every ring sample falls outside the picture
      {-300, -300, 50, 20},
      {nan, nan, 10, 10},
  };
  for (const auto& rect : rects) EXPECT_EQ(block_colors(canvas.image(), rect), neutral);
  EXPECT_EQ(block_colors(core::BgraImage{}, {0, 0, 10, 10}), neutral);
}

// The ring of a 24 x 20 rectangle at (20, 20) has 24 columns above and below
// it (x = 20 .. 43 at y = 13 and y = 47) and 6 rows left and right (y = 20,
// 23.33, ... at x = 13 and x = 51): 60 samples.
TEST(BlockColors, BusyWhenFewerThanSeventyPercentOfTheRingMatch) {
  const ScreenRect line{20, 20, 24, 20};
  const auto busy_with_top_painted = [&](double painted_columns) {
    Canvas canvas(80, 80, kWhite);
    // Paints part of the row y = 13, where the upper ring samples lie, so each painted column
    // turns exactly one sample black.
    canvas.paint({20, 13, painted_columns, 1}, kBlack);
    return block_colors(canvas.image(), line).busy;
  };
  EXPECT_FALSE(busy_with_top_painted(0));
  EXPECT_FALSE(busy_with_top_painted(18));  // 42 of 60 close: exactly 70 %
  EXPECT_TRUE(busy_with_top_painted(19));   // 41 of 60
}

// Each column has its own grey level, so the samples above and below the 200 px wide rectangle
// spread over most of the scale and few lie close to any one colour.
TEST(BlockColors, GradientSurroundingsAreBusy) {
  Canvas canvas(256, 100, kWhite);
  for (int column = 0; column < 256; ++column) {
    const auto v = static_cast<std::uint8_t>(column);
    canvas.paint({static_cast<double>(column), 0, 1, 100}, {v, v, v});
  }
  EXPECT_TRUE(block_colors(canvas.image(), {20, 40, 200, 20}).busy);
}

TEST(BlockColors, ZeroWidthHasOnlySideSamplesAndTheDefaultText) {
  Canvas canvas(100, 100, kBar);
  canvas.paint({50, 0, 1, 100}, {255, 255, 0});  // would read as text if it were sampled
  // A width of zero leaves no columns above, below or inside to sample, so the yellow column at x
  // = 50 goes unseen. White is the default text on the dark bar.
  const BlockColors colours = block_colors(canvas.image(), {50, 40, 0, 20});
  EXPECT_EQ(colours.background, kBar);
  EXPECT_EQ(colours.text, kWhite);
  EXPECT_FALSE(colours.busy);
}

// The ring's upper and left parts fall at negative coordinates here. The background must come from
// the samples to the right and below.
TEST(BlockColors, SamplesAtTheTopLeftCornerSkipNegativeCoordinates) {
  Canvas canvas(100, 60, {250, 250, 250});
  canvas.text({0, 0, 60, 20}, kBlack);
  const BlockColors colours = block_colors(canvas.image(), {0, 0, 60, 20});
  EXPECT_EQ(colours.background, (Rgb{250, 250, 250}));
  EXPECT_EQ(colours.text, kBlack);
  EXPECT_FALSE(colours.busy);
}

TEST(BlockColors, SampleCoordinatesRoundHalfAwayFromZero) {
  // The ring of a 1 x 1 rectangle at (2.5, 4) has four samples: above and
  // below at x = 2.5, left at x = 0.5 and right at x = 5.5.
  const auto background_with_black_columns = [](std::vector<double> columns) {
    Canvas canvas(10, 10, kWhite);
    for (double column : columns) canvas.paint({column, 0, 1, 10}, kBlack);
    return block_colors(canvas.image(), {2.5, 4, 1, 1}).background;
  };
  // The x values 2.5, 0.5 and 5.5 round to 3, 1 and 6, so these columns hold all four samples.
  // Rounding down would read 2, 0 and 5, the columns painted in the next check.
  EXPECT_EQ(background_with_black_columns({1, 3, 6}), kBlack);
  EXPECT_EQ(background_with_black_columns({0, 2, 5}), kWhite);
  EXPECT_EQ(background_with_black_columns({3}), kWhite);  // 2 of 4: the upper middle
}

// Walking such rectangles pixel by pixel would practically never end, and coordinates this large
// do not fit an integer. The expected colours are the same whether or not samples hit the white
// canvas.
TEST(BlockColors, HugeOrFarAwayRectanglesFinish) {
  const Canvas canvas(64, 64, kWhite);
  const double inf = std::numeric_limits<double>::infinity();
  const ScreenRect rects[] = {
      {0, 0, 20000, 20000}, {1e18, 1e18, 100, 20}, {10, 10, 1e300, 1e300},
      {10, 10, inf, inf},   {-1e18, 10, 2e18, 20},
  };
  for (const auto& rect : rects) {
    EXPECT_EQ(block_colors(canvas.image(), rect), (BlockColors{kWhite, kBlack, false}));
  }
}

// Channels are sorted separately, so the result can be a colour that is not in the input. From two
// colours the larger value of each channel is taken, which gives {20, 200, 255}.
TEST(MedianColor, TakesTheUpperMiddleOfEachChannel) {
  EXPECT_EQ(median_color({}), std::nullopt);
  const Rgb two[] = {{10, 200, 0}, {20, 100, 255}};
  EXPECT_EQ(median_color(two), (Rgb{20, 200, 255}));
  const Rgb three[] = {{1, 9, 5}, {3, 7, 5}, {2, 8, 4}};
  EXPECT_EQ(median_color(three), (Rgb{2, 8, 5}));
}

}  // namespace
}  // namespace quarn::ocr
