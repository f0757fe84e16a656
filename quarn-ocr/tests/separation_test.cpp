#include "quarn/ocr/separation.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/canvas.hpp"
#include "support/lines.hpp"

namespace quarn::ocr {
namespace {

constexpr Rgb kDocument{255, 255, 255};
constexpr Rgb kChrome{225, 225, 228};  // a menu bar's or a tool bar's grey
constexpr Rgb kGlyphs{30, 30, 30};
constexpr Rgb kBorder{160, 160, 165};

// Lines of text 14 pixels high at the given tops, 300 pixels wide.
std::vector<OcrTextLine> text_lines(testing::Canvas& canvas, std::vector<double> tops) {
  std::vector<OcrTextLine> lines;
  for (double top : tops) {
    canvas.text({20, top, 300, 14}, kGlyphs);
    lines.push_back(testing::line("words", 20, top, 300, 14, lines.size()));
  }
  return lines;
}

std::vector<bool> separations(const std::vector<OcrTextLine>& lines) {
  std::vector<bool> out;
  for (const OcrTextLine& line : lines) out.push_back(line.separated_above);
  return out;
}

TEST(SeparatedLines, ABackgroundChangeOrARuleAcrossTheGapSetsALineApart) {
  struct Case {
    const char* name;
    void (*paint)(testing::Canvas&);
    std::vector<double> tops;
    std::vector<bool> separated;
  };
  const Case cases[] = {
      {"a menu bar above a document",
       [](testing::Canvas& canvas) {
         canvas.paint({0, 0, 400, 34}, kChrome);
       },
       {10, 44, 64},
       {false, true, false}},
      {"the border of a tab's page between its label and its text",
       [](testing::Canvas& canvas) {
         canvas.paint({0, 30, 400, 1}, kBorder);
       },
       {10, 40, 60},
       {false, true, false}},
      {"lines of one paragraph", [](testing::Canvas&) {}, {10, 30, 50}, {false, false, false}},
      {"a link's underline below a few words of a line",
       [](testing::Canvas& canvas) {
         canvas.paint({40, 26, 80, 1}, kGlyphs);
       },
       {10, 30},
       {false, false}},
      {"a line with nothing above it that shares its width",
       [](testing::Canvas& canvas) {
         canvas.paint({0, 0, 400, 34}, kChrome);
       },
       {44},
       {false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Canvas canvas(400, 100, kDocument);
    c.paint(canvas);
    std::vector<OcrTextLine> lines = text_lines(canvas, c.tops);
    mark_separated_lines(lines, canvas.image(), {});
    EXPECT_EQ(separations(lines), c.separated);
  }
}

TEST(SeparatedLines, APageBorderBesideTheShortLineAboveSetsTheLineBelowApart) {
  // A selected tab opens into its page: behind its label and the page's text
  // there is one background, and the page's border runs only beside the tab.
  // A text cursor before the first letter is read as part of the line and
  // stretches its rectangle up towards the tab strip.
  struct Case {
    const char* name;
    bool page_border;
    bool text_cursor;
    bool separated;
  };
  const Case cases[] = {
      {"a tab's label above its page's text", true, false, true},
      {"the same with the text cursor before the page's first letter", true, true, true},
      {"a paragraph's short last line above the next paragraph's text", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Canvas canvas(400, 100, kDocument);
    if (c.page_border) {
      canvas.paint({0, 0, 400, 30}, kChrome);
      canvas.paint({5, 0, 65, 31}, kDocument);  // the selected tab
      canvas.paint({70, 30, 330, 1}, kBorder);
    }
    canvas.text({20, 10, 40, 14}, kGlyphs);
    canvas.text({22, 40, 298, 14}, kGlyphs);
    const double text_top = c.text_cursor ? 32 : 40;
    if (c.text_cursor) canvas.paint({20, text_top, 1, 22}, kGlyphs);
    std::vector<OcrTextLine> lines = {testing::line("known.txt", 20, 10, 40, 14, 0),
                                      testing::line("words", 20, text_top, 300, 54 - text_top, 1)};
    mark_separated_lines(lines, canvas.image(), {});
    EXPECT_EQ(separations(lines), (std::vector<bool>{false, c.separated}));
  }
}

TEST(SeparatedLines, LineRectanglesAreMappedOntoTheEnlargedPicture) {
  // The picture is the area from (100, 50) on, enlarged twice.
  testing::Canvas canvas(800, 200, kDocument);
  canvas.paint({0, 0, 800, 68}, kChrome);
  std::vector<OcrTextLine> lines = text_lines(canvas, {20, 88});
  for (OcrTextLine& line : lines) {
    line.rect = {100 + line.rect.x / 2, 50 + line.rect.y / 2, line.rect.width / 2,
                 line.rect.height / 2};
  }
  mark_separated_lines(lines, canvas.image(), {.origin_x = 100, .origin_y = 50, .factor = 2});
  EXPECT_EQ(separations(lines), (std::vector<bool>{false, true}));
}

}  // namespace
}  // namespace quarn::ocr
