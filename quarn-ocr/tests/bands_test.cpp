/*
 * Checks how rows of text are found in a picture and how they are then used. Painted canvases go
 * through text_bands, while fixed lists of spans test the choice of the band nearest a row and the
 * range of rows around a run of bands. The last test decides from cut edges and distances whether
 * the band above or below must be read as well.
 */
#include "quarn/ocr/bands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "support/canvas.hpp"

namespace quarn::ocr {
namespace {

constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{30, 30, 30};
constexpr Rgb kPaleInk{215, 215, 215};
constexpr Rgb kFrame{160, 160, 165};

// A span holds its first row and the row after its last, so glyphs at top 10 with height 20 give
// {10, 30}. Each case paints a fresh canvas 400 wide and 100 high.
TEST(TextBands, RowsOfInkPartedByBlankRows) {
  struct Case {
    const char* name;
    Rgb background;
    std::function<void(testing::Canvas&)> paint;
    std::vector<RowSpan> bands;
  };
  // The returned painter copies the ink, because it runs after this call has ended and a reference
  // to the parameter would dangle.
  const auto three_lines = [](Rgb ink) {
    return [ink](testing::Canvas& canvas) {
      for (double top : {10.0, 40.0, 70.0}) canvas.glyphs({20, top, 300, 20}, ink);
    };
  };
  const Case cases[] = {
      {"three lines", kPaper, three_lines(kInk), {{10, 30}, {40, 60}, {70, 90}}},
      {"light grey text", kPaper, three_lines(kPaleInk), {{10, 30}, {40, 60}, {70, 90}}},
      {"light text on a dark theme", kInk, three_lines(kPaper), {{10, 30}, {40, 60}, {70, 90}}},
      {"a window border and a scroll bar's edge leave the lines apart",
       kPaper,
       [&](testing::Canvas& canvas) {
         three_lines(kInk)(canvas);
         // Both strips run through all 100 rows, so no row is plain background from edge to edge.
         // The gaps between the lines must be found all the same.
         canvas.paint({0, 0, 1, 100}, kFrame).paint({380, 0, 20, 100}, kFrame);
       },
       {{10, 30}, {40, 60}, {70, 90}}},
      {"a scroll bar's slider beside the lines, over part of the height",
       kPaper,
       [&](testing::Canvas& canvas) {
         three_lines(kInk)(canvas);
         // The slider covers rows 25 to 85 and so bridges both gaps, 30 to 40 and 60 to 70.
         canvas.paint({385, 25, 6, 60}, kFrame);
       },
       {{10, 30}, {40, 60}, {70, 90}}},
      {"the dots over a line's i's and a link's underline belong to it",
       kPaper,
       [&](testing::Canvas& canvas) {
         three_lines(kInk)(canvas);
         // Gaps of two rows, 38 to 40 and 60 to 62, are closed. The gaps of six and seven rows to
         // the neighbouring lines keep the bands apart.
         canvas.glyphs({50, 36, 20, 2}, kInk);  // two rows of dots, two above the middle line
         canvas.glyphs({60, 62, 40, 1}, kInk);  // an underline, two below it
       },
       {{10, 30}, {36, 63}, {70, 90}}},
      {"a heading above two lines of body text",
       kPaper,
       [](testing::Canvas& canvas) {
         canvas.glyphs({20, 5, 300, 30}, kInk);
         canvas.glyphs({20, 45, 300, 12}, kInk).glyphs({20, 65, 300, 12}, kInk);
       },
       {{5, 35}, {45, 57}, {65, 77}}},
      {"text that no blank row parts gives no bands to read it by",
       kPaper,
       [](testing::Canvas& canvas) {
         // The two areas meet at row 50 and form one run from 10 to 90. The expected result is an
         // empty list, not a single tall band.
         canvas.glyphs({20, 10, 300, 40}, kInk).glyphs({20, 50, 300, 40}, kInk);
       },
       {}},
      {"a blank picture has none", kPaper, [](testing::Canvas&) {}, {}},
      {"nor a window's border and scroll bar alone",
       kPaper,
       [](testing::Canvas& canvas) {
         canvas.paint({0, 0, 1, 100}, kFrame).paint({380, 0, 20, 100}, kFrame);
       },
       {}},
  };
  for (const auto& c : cases) {
    testing::Canvas canvas(400, 100, c.background);
    c.paint(canvas);
    EXPECT_EQ(text_bands(canvas.image()), c.bands) << c.name;
  }
}

TEST(TextBands, APictureTooSmallToReadHasNone) {
  EXPECT_TRUE(text_bands(core::BgraImage{}).empty());
  // A 10 x 10 picture at four bytes a pixel needs 400 bytes, and this one holds 16.
  core::BgraImage short_data{std::vector<std::uint8_t>(16, 0), 10, 10};  // fewer bytes than pixels
  EXPECT_TRUE(text_bands(short_data).empty());
}

TEST(BandNearest, TheBandHoldingTheRowElseTheNearestOne) {
  const std::vector<RowSpan> bands = {{10, 30}, {40, 60}, {70, 90}};
  struct Case {
    double row;
    std::size_t band;
  };
  // Row 34 is 4 from the first band and 6 from the second, and row 36 is the other way round. Rows
  // before the first band or after the last fall to that band.
  const Case cases[] = {{0, 0}, {29.5, 0}, {34, 0}, {36, 1}, {50, 1}, {200, 2}};
  for (const auto& c : cases) EXPECT_EQ(band_nearest(bands, c.row), c.band) << c.row;
  EXPECT_EQ(band_nearest({}, 10), std::nullopt);
}

// The arguments are the first and last band of the run and the picture's height. The range starts
// where the band above ends and stops where the band below starts, so band 1 alone gives 30 to 70.
// With no neighbour on a side it reaches row 0 or the full height.
TEST(RowsAround, ReachFromTheBandAboveToTheBandBelow) {
  const std::vector<RowSpan> bands = {{10, 30}, {40, 60}, {70, 90}};
  EXPECT_EQ(rows_around(bands, 0, 0, 100), (RowSpan{0, 40}));
  EXPECT_EQ(rows_around(bands, 1, 1, 100), (RowSpan{30, 70}));
  EXPECT_EQ(rows_around(bands, 1, 2, 100), (RowSpan{30, 100}));
  EXPECT_EQ(rows_around(bands, 0, 2, 100), (RowSpan{0, 100}));
}

TEST(BandsNeeded, ANeighbourTheSentenceRunsIntoWhenItWouldJoinTheParagraph) {
  const ScreenRect read{0, 100, 600, 20};
  const ScreenRect near_above{0, 75, 600, 20};   // 5 pixels above
  const ScreenRect far_above{0, 40, 600, 20};    // 40 pixels above, 2 line heights
  const ScreenRect near_below{0, 130, 600, 20};  // 10 pixels below
  struct Case {
    const char* name;
    std::uint8_t cut;
    std::optional<ScreenRect> above;
    std::optional<ScreenRect> below;
    BandNeeds needs;
  };
  // The two flags in needs stand for above and below. A cut top asks for the band above unless the
  // left side is cut too, and a cut bottom asks for the band below unless the right side is.
  const Case cases[] = {
      {"a sentence inside the bands read", 0, near_above, near_below, {}},
      {"one that starts the paragraph", CutEdges::kTop, near_above, near_below, {true, false}},
      {"one that runs on unfinished", CutEdges::kBottom, near_above, near_below, {false, true}},
      {"both", CutEdges::kTop | CutEdges::kBottom, near_above, near_below, {true, true}},
      {"lines cut at the left go on from what the capture missed, not from above",
       CutEdges::kTop | CutEdges::kBottom | CutEdges::kLeft,
       near_above,
       near_below,
       {false, true}},
      {"lines cut at the right go on into what it missed, not below",
       CutEdges::kTop | CutEdges::kBottom | CutEdges::kRight,
       near_above,
       near_below,
       {true, false}},
      {"a band too far above to join the paragraph", CutEdges::kTop, far_above, near_below, {}},
      {"no band left above or below",
       CutEdges::kTop | CutEdges::kBottom,
       std::nullopt,
       std::nullopt,
       {}},
  };
  for (const auto& c : cases) {
    // The line height of 20 is the scale for the distances: the near bands lie a quarter and a
    // half of a line away, the far one two lines.
    OcrPointerText tight;
    tight.line_height = 20;
    tight.cut.bits = c.cut;
    EXPECT_EQ(bands_needed(tight, read, c.above, c.below), c.needs) << c.name;
  }
}

}  // namespace
}  // namespace quarn::ocr
