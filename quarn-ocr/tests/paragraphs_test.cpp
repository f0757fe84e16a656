/*
 * Checks the path from recognised lines to readable text: lines are gathered into rows, rows into
 * paragraphs, and the lines of a paragraph are joined into one string that records where each line
 * landed. Paragraphs refer to the caller's lines instead of owning them, so the line vector has to
 * outlive them. Limits scale with the line height, mostly 20 here, and many coordinates sit right
 * at such a limit.
 */
#include <gtest/gtest.h>

#include "quarn/ocr/paragraphs.hpp"
#include "support/lines.hpp"

namespace quarn::ocr {
namespace {

using testing::line;

std::vector<LineRef> refs(const std::vector<OcrTextLine>& lines) {
  // The braces pick the iterator-range constructor, as an iterator is not a LineRef. The result
  // points into `lines`, so storing it for a temporary vector would leave dangling references.
  return {lines.begin(), lines.end()};
}

// The paragraphs as lists of line texts.
std::vector<std::vector<std::string>> grouped(const std::vector<OcrTextLine>& lines) {
  std::vector<std::vector<std::string>> out;
  for (const auto& paragraph : group_paragraphs(refs(lines))) {
    out.emplace_back();
    for (LineRef l : paragraph) out.back().push_back(l.get().text);
  }
  return out;
}

using Grouping = std::vector<std::vector<std::string>>;

TEST(MedianLineHeight, TakesTheUpperMiddle) {
  EXPECT_EQ(median_line_height({}), 0.0);
  const std::vector<OcrTextLine> two = {line("a", 0, 0, 10, 10), line("b", 0, 20, 10, 30)};
  // The middle is index n / 2 of the sorted heights, so 10 and 30 give 30 and not their mean of
  // 20.
  EXPECT_EQ(median_line_height(refs(two)), 30.0);
  const std::vector<OcrTextLine> three = {line("a", 0, 0, 10, 30), line("b", 0, 40, 10, 10),
                                          line("c", 0, 60, 10, 20)};
  EXPECT_EQ(median_line_height(refs(three)), 20.0);
}

TEST(GroupParagraphs, LinesWhoseTopsAreWithinHalfAHeightShareARow) {
  // In one row the lines are read by their left edge; in two rows by top.
  const auto order = [](double second_top) {
    return grouped({line("right", 200, 0, 100, 20), line("left", 0, second_top, 100, 20)});
  };
  // Half of the height 20 is 10, which still belongs to the row. At 11 there are two rows, but
  // they overlap vertically and so stay one paragraph.
  EXPECT_EQ(order(10), (Grouping{{"left", "right"}}));
  EXPECT_EQ(order(11), (Grouping{{"right", "left"}}));
}

TEST(GroupParagraphs, RowsOfMostlyRightToLeftLinesAreReadFromTheRight) {
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627", arabic2 = "\u0634\u0643\u0631\u0627";
  struct RowCase {
    const char* name;
    std::string left_text;
    std::string right_text;
    Grouping expected;
  };
  // One right-to-left line of two is not a majority, and digits do not tip the balance. The right
  // line sits 2 px lower, so reading the row by top instead of by edge would fail the case with
  // two Arabic lines.
  const RowCase cases[] = {
      {"one of two Arabic", arabic, "hello", {{arabic, "hello"}}},
      {"both Arabic", arabic, arabic2, {{arabic2, arabic}}},
      {"Arabic and digits", "12 34", arabic, {{"12 34", arabic}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grouped({line(c.left_text, 0, 0, 100, 20), line(c.right_text, 200, 2, 100, 20)}),
              c.expected)
        << c.name;
  }
}

TEST(GroupParagraphs, AGapOfOneAndAHalfLinesStartsAParagraph) {
  EXPECT_EQ(grouped({line("one", 0, 0, 100, 20), line("two", 0, 30, 100, 20),
                     line("three", 0, 60, 100, 20)}),
            (Grouping{{"one", "two", "three"}}));
  // "one" ends at 20 and "two" starts at 50: the gap of 30 is exactly 1.5 x 20 and splits. "two"
  // ends at 70, so the gap of 9.9 to "three" does not.
  EXPECT_EQ(grouped({line("one", 0, 0, 100, 20), line("two", 0, 50, 100, 20),
                     line("three", 0, 79.9, 100, 20)}),
            (Grouping{{"one"}, {"two", "three"}}));
  // The gap is measured from the lowest bottom of all earlier rows.
  EXPECT_EQ(grouped({line("tall", 0, 0, 100, 60), line("beside", 200, 0, 100, 20),
                     line("under", 0, 65, 100, 20)}),
            (Grouping{{"tall", "beside", "under"}}));
  EXPECT_TRUE(group_paragraphs({}).empty());
}

TEST(GroupParagraphs, ALineSetApartFromTheTextAboveStartsAParagraph) {
  std::vector<OcrTextLine> lines = {line("File Edit Help", 0, 0, 100, 20),
                                    line("The first line", 0, 30, 100, 20),
                                    line("and the next", 0, 60, 100, 20)};
  // The gap of 10 px would keep this line with the one above; the flag splits whatever the
  // distance, and only before its own line.
  lines[1].separated_above = true;
  EXPECT_EQ(grouped(lines), (Grouping{{"File Edit Help"}, {"The first line", "and the next"}}));
}

TEST(ParagraphText, RejoinsLineEndHyphensAndPlacesEachLine) {
  const std::vector<OcrTextLine> lines = {line("inter-", 0, 0, 60, 20),
                                          line("national", 0, 25, 80, 20)};
  const ParagraphText text = paragraph_text(refs(lines));
  EXPECT_EQ(text.text, "international");
  ASSERT_EQ(text.placements.size(), 2u);
  EXPECT_EQ(&text.placements[0].line.get(), &lines[0]);
  EXPECT_EQ(text.placements[0].start, 0u);
  // Ranges are half-open and the dropped hyphen belongs to neither line: the first covers 5 bytes,
  // and the second runs from there to 5 + 8 = 13.
  EXPECT_EQ(text.placements[0].end, 5u);
  EXPECT_EQ(text.placements[1].start, 5u);
  EXPECT_EQ(text.placements[1].end, 13u);
}

TEST(ParagraphText, JoinsLinesByScript) {
  struct JoinCase {
    const char* name;
    std::vector<std::string> lines;
    std::string text;
  };
  const JoinCase cases[] = {
      {"English", {"The cat ", " sat down"}, "The cat sat down"},
      {"Japanese",
       {"\u4ECA\u65E5\u306F", "\u6674\u308C\u3067\u3059"},
       "\u4ECA\u65E5\u306F\u6674\u308C\u3067\u3059"},
      {"blank line inside", {"one", "   ", "two"}, "one two"},
      {"en dash at the end stays", {"pages 10\u2013", "20"}, "pages 10\u2013 20"},
      {"only blank lines", {" ", ""}, ""},
      {"a terminal's bars at the line ends",
       {"| The night was cold |", "| and very still. |"},
       "The night was cold and very still."},
      {"bars against the text",
       {"|The night was cold|", "|and very still.|"},
       "The night was cold and very still."},
      {"box-drawing borders",
       {"\u2502 The night was cold \u2551", "\u2503and very still.\u2502"},
       "The night was cold and very still."},
      {"a bar inside a line stays", {"a | b"}, "a | b"},
      {"a line of a frame's edge", {"\u250C\u2500\u2500\u2500\u2510", "one"}, "one"},
  };
  for (const auto& c : cases) {
    std::vector<OcrTextLine> lines;
    for (const auto& text : c.lines) lines.push_back(line(text, 0, 25.0 * lines.size(), 80, 20));
    const ParagraphText text = paragraph_text(refs(lines));
    EXPECT_EQ(text.text, c.text) << c.name;
    for (const auto& placement : text.placements) {
      // Blanks and bars are removed from the text, so placements must be counted in the final
      // string and not in the raw lines.
      EXPECT_LE(placement.end, text.text.size()) << c.name;
    }
  }
}

TEST(TextOfLines, ParagraphsAreSeparatedByAnEmptyLine) {
  EXPECT_EQ(text_of_lines({}), "");
  EXPECT_EQ(text_of_lines(std::vector<OcrTextLine>{line("  only line ", 0, 0, 100, 20)}),
            "only line");
  const std::vector<OcrTextLine> lines = {line("First para-", 0, 0, 100, 20),
                                          line("graph here.", 0, 25, 100, 20),
                                          line("Second one.", 0, 100, 100, 20)};
  // The gap of 5 px keeps the first two lines together, which lets the hyphen go. The next one is
  // 100 - 45 = 55 px, above the limit of 30.
  EXPECT_EQ(text_of_lines(lines), "First paragraph here.\n\nSecond one.");
}

}  // namespace
}  // namespace quarn::ocr
