/*
 * Checks how recognised lines are grouped into text blocks and in which order the blocks are read.
 * Most tests feed hand-placed lines to layout_blocks and compare the number, text or geometry of
 * the blocks, while alignment and direction are tested on single groups through build_text_block.
 * The last tests deal with reading order, where the rule for near tops can contradict itself. They
 * compare the result with a separate statement of that rule, on fixed and on pseudo-random
 * layouts.
 */
#include "quarn/ocr/blocks.hpp"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <numeric>
#include <random>

#include <gtest/gtest.h>

#include "support/lines.hpp"

namespace quarn::ocr {
namespace {

using testing::line;

std::vector<std::string> texts_of(const std::vector<TextBlock>& blocks) {
  std::vector<std::string> texts;
  for (const auto& block : blocks) texts.push_back(block.text);
  return texts;
}

// The ideographic space U+3000 counts as blank, just as spaces and tabs do.
TEST(LayoutBlocks, NoLinesOrOnlyBlankLinesGiveNoBlocks) {
  EXPECT_TRUE(layout_blocks({}).empty());
  const std::vector<OcrTextLine> blank = {line("  ", 0, 0, 100, 20),
                                          line("\t\u3000", 0, 30, 100, 20)};
  EXPECT_TRUE(layout_blocks(blank).empty());
}

// The block's text is trimmed, but the lines it keeps are the input lines with their spaces. In
// the Hebrew sample the leading number does not set the direction, and a single right-to-left line
// is aligned to the trailing side.
TEST(LayoutBlocks, OneLineIsOneBlockAlignedByItsDirection) {
  const std::vector<OcrTextLine> latin = {line("  Hello world ", 10, 20, 200, 18)};
  const auto blocks = layout_blocks(latin);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "Hello world");
  EXPECT_EQ(blocks[0].rect, (ScreenRect{10, 20, 200, 18}));
  EXPECT_EQ(blocks[0].line_height, 18.0);
  EXPECT_EQ(blocks[0].lines, latin);
  EXPECT_FALSE(blocks[0].rtl);
  EXPECT_EQ(blocks[0].alignment, BlockAlignment::Leading);

  const std::vector<OcrTextLine> hebrew = {line("12 \u05E9\u05DC\u05D5\u05DD", 0, 0, 100, 20)};
  const auto rtl = layout_blocks(hebrew);
  ASSERT_EQ(rtl.size(), 1u);
  EXPECT_TRUE(rtl[0].rtl);
  EXPECT_EQ(rtl[0].alignment, BlockAlignment::Trailing);
}

// The expected number of blocks tells the outcome: 1 means the second line joined the first, 2
// means it opened a block of its own.
struct PairCase {
  const char* name;
  ScreenRect second;
  std::string second_text;
  std::size_t blocks;
};

// A first line "First line of text" at (0, 0, 200, 20) and a second line.
TEST(LayoutBlocks, WhenASecondLineJoinsTheFirst) {
  // The first line ends at y = 20 and is 20 high. A second line at 30 leaves a gap of 10, half the
  // height, and joins; one at 35 leaves 15, exactly 0.75, and does not. Likewise a top of 10
  // overlaps by exactly half and is refused, while 11 overlaps by 9 and is accepted. The height
  // ratio is inclusive instead: 27 / 20 = 1.35 still joins. The marker cases all use a position
  // that would join, so only the text can part them.
  const PairCase cases[] = {
      {"gap below 0.75 of the height", {0, 30, 200, 20}, "more text", 1},
      {"gap of exactly 0.75", {0, 35, 200, 20}, "more text", 2},
      {"overlap of exactly half", {0, 10, 200, 20}, "more text", 2},
      {"overlap under half", {0, 11, 200, 20}, "more text", 1},
      {"height ratio 1.35", {0, 30, 200, 27}, "more text", 1},
      {"height ratio above 1.35", {0, 30, 200, 27.1}, "more text", 2},
      {"zero height", {0, 30, 200, 0}, "more text", 2},
      {"beside, little overlap", {150, 30, 200, 20}, "more text", 2},
      {"no edge lines up", {40, 30, 60, 20}, "more text", 2},
      {"centred under", {50, 30, 100, 20}, "more text", 1},
      {"bullet", {0, 30, 200, 20}, "\u2022 item", 2},
      {"hyphen and space", {0, 30, 200, 20}, "- item", 2},
      {"digit and full stop", {0, 30, 200, 20}, "1. item", 2},
      {"two digits and parenthesis", {0, 30, 200, 20}, "12) item", 2},
      {"letter and full stop", {0, 30, 200, 20}, "a. item", 2},
      {"Greek letter and parenthesis", {0, 30, 200, 20}, "\u03B2) item", 2},
      {"leading blanks before a marker", {0, 30, 200, 20}, "  b) item", 2},
      {"three digits", {0, 30, 200, 20}, "123. item", 1},
      {"decimal number", {0, 30, 200, 20}, "3.5 percent", 1},
      {"abbreviation", {0, 30, 200, 20}, "Dr. Who", 1},
      {"marker at the end", {0, 30, 200, 20}, "1.", 1},
      {"single hyphen", {0, 30, 200, 20}, "-item", 1},
  };
  for (const auto& c : cases) {
    const std::vector<OcrTextLine> lines = {
        line("First line of text", 0, 0, 200, 20),
        line(c.second_text, c.second.x, c.second.y, c.second.width, c.second.height)};
    EXPECT_EQ(layout_blocks(lines).size(), c.blocks) << c.name;
  }
}

// The lines share both edges and are only 5 px apart, so it is the missing height of the upper one
// that keeps them separate.
TEST(LayoutBlocks, ZeroHeightLastLineTakesNoFollower) {
  const std::vector<OcrTextLine> lines = {line("flat", 0, 0, 200, 0), line("next", 0, 5, 200, 20)};
  EXPECT_EQ(layout_blocks(lines).size(), 2u);
}

// When the short line ends the paragraph, the third line opens a second block and the first block
// keeps two lines. Otherwise all three lines share one block.
struct ParagraphEndCase {
  const char* name;
  std::string short_text;
  double short_width;
  bool ends_paragraph;
};

// A long line, a shorter one under it, and another long line.
TEST(LayoutBlocks, AShortLineEndingASentenceEndsTheParagraph) {
  // Widths are measured against neighbours of 200, so 100 is half the width and 140, at 0.7, no
  // longer counts as short. Closing quotes and brackets may follow the sentence mark, but a space
  // among them breaks the match. The ideographic full stop U+3002 ends a sentence here, and the
  // full-width one U+FF0E does not.
  const ParagraphEndCase cases[] = {
      {"full stop", "end of it.", 100, true},
      {"colon", "as follows:", 100, true},
      {"quoted question", "did he?\u201D)", 100, true},
      {"ideographic full stop", "\u7D42\u308F\u308A\u3002", 100, true},
      {"space between closing marks", "end.\" )", 100, false},
      {"full-width full stop", "end\uFF0E", 100, false},
      {"no sentence mark", "and so on", 100, false},
      {"wide enough", "end of it.", 140, false},
  };
  for (const auto& c : cases) {
    // The rows are 10 px apart and share a left edge, so without the paragraph rule they would all
    // join.
    const std::vector<OcrTextLine> lines = {line("A long first line", 0, 0, 200, 20),
                                            line(c.short_text, 0, 30, c.short_width, 20),
                                            line("Another long line", 0, 60, 200, 20)};
    const auto blocks = layout_blocks(lines);
    // This stops the test before blocks[0] is read from an empty list.
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks.size(), c.ends_paragraph ? 2u : 1u) << c.name;
    EXPECT_EQ(blocks[0].lines.size(), c.ends_paragraph ? 2u : 3u) << c.name;
  }
}

TEST(LayoutBlocks, ALineJoinsTheGroupWithTheSmallestGap) {
  // Two groups end above the third line; the nearer one takes it.
  const std::vector<OcrTextLine> lines = {line("left high", 0, 0, 200, 20),
                                          line("right lower", 20, 6, 200, 20),
                                          line("under both", 10, 30, 200, 20)};
  // The second line overlaps the first by more than half and opens a group of
  // its own; the third is 10 px under the first and 4 px under the second.
  const auto blocks = layout_blocks(lines);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(texts_of(blocks), (std::vector<std::string>{"left high", "right lower\nunder both"}));
}

// Lines are trimmed one by one and joined with line breaks. The rectangle is the union of the
// lines: left 0, right 200 and bottom 62 + 22 = 84. The heights 20, 24 and 22 have the median 22.
TEST(LayoutBlocks, BuildsTextRectAndMedianHeightOfAGroup) {
  const std::vector<OcrTextLine> lines = {
      line(" one ", 10, 0, 180, 20), line("two", 0, 30, 200, 24), line("three\t", 10, 62, 190, 22)};
  const auto blocks = layout_blocks(lines);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "one\ntwo\nthree");
  EXPECT_EQ(blocks[0].rect, (ScreenRect{0, 0, 200, 84}));
  EXPECT_EQ(blocks[0].line_height, 22.0);
  // With an even number of lines the upper of the two middle heights is taken, 30 out of 20 and
  // 30.
  EXPECT_EQ(build_text_block({line("a", 0, 0, 10, 20), line("b", 0, 25, 10, 30)}).line_height, 30);
}

TEST(LayoutBlocks, AlignmentFollowsTheSmallestSpreadOfEdges) {
  struct AlignmentCase {
    const char* name;
    std::vector<OcrTextLine> lines;
    BlockAlignment expected;
  };
  // In the centred case the left edges are 50, 20 and 70 and the right edges 150, 180 and 130, but
  // every centre is 100. Identical lines tie on all three measures, and the tie goes to the
  // leading side. The Hebrew pair shares its left edge while its right edges are 100 and 160, so
  // with several lines the edges outweigh the direction.
  const AlignmentCase cases[] = {
      {"centred",
       {line("aaaa", 50, 0, 100, 20), line("bbbbbbbb", 20, 25, 160, 20),
        line("cc", 70, 50, 60, 20)},
       BlockAlignment::Center},
      {"common left",
       {line("aaaa", 0, 0, 100, 20), line("bbbbbbbb", 0, 25, 160, 20), line("cc", 0, 50, 60, 20)},
       BlockAlignment::Leading},
      {"common right",
       {line("aaaa", 100, 0, 100, 20), line("bbbbbbbb", 40, 25, 160, 20),
        line("cc", 140, 50, 60, 20)},
       BlockAlignment::Trailing},
      {"identical",
       {line("aaaa", 0, 0, 100, 20), line("bbbb", 0, 25, 100, 20), line("cccc", 0, 50, 100, 20)},
       BlockAlignment::Leading},
      {"right-to-left text with a common left edge",
       {line("\u05D0\u05D1", 0, 0, 100, 20), line("\u05D2\u05D3", 0, 25, 160, 20)},
       BlockAlignment::Leading},
  };
  for (const auto& c : cases) {
    const auto block = build_text_block(c.lines);
    EXPECT_EQ(block.alignment, c.expected) << c.name;
  }
  // The names are C strings, so their characters must be compared and not their addresses.
  EXPECT_STREQ(alignment_name(BlockAlignment::Center), "center");
  EXPECT_STREQ(alignment_name(BlockAlignment::Trailing), "trailing");
  EXPECT_STREQ(alignment_name(BlockAlignment::Leading), "leading");
}

// Digits and punctuation have no say in the direction, and text without a single letter counts as
// left to right.
TEST(LayoutBlocks, DirectionComesFromTheFirstLetter) {
  const std::pair<std::string, bool> cases[] = {
      {"2024 Annual report", false},
      {"\u05E9\u05DC\u05D5\u05DD world", true},
      {"12 \u0645\u0631\u062D\u0628\u0627", true},
      {"12, 34. (56)", false},
  };
  for (const auto& [text, rtl] : cases) {
    EXPECT_EQ(build_text_block({line(text, 0, 0, 100, 20)}).rtl, rtl) << text;
  }
  // A group without lines gives a default block and is not an error.
  EXPECT_EQ(build_text_block({}), TextBlock{});
}

// The left column's top is 10. At 9.5 and 10.5 the tops are half a pixel apart and the left edge
// decides. At 8 and 12 they are two pixels apart, so the higher block comes first.
TEST(LayoutBlocks, BlocksWithinAPixelOfEachOtherAreReadLeftToRight) {
  const auto order = [](double right_column_top) {
    const std::vector<OcrTextLine> lines = {line("right column", 400, right_column_top, 200, 20),
                                            line("left column", 0, 10, 200, 20)};
    return texts_of(layout_blocks(lines));
  };
  const std::vector<std::string> left_first = {"left column", "right column"};
  const std::vector<std::string> right_first = {"right column", "left column"};
  EXPECT_EQ(order(9.5), left_first);
  EXPECT_EQ(order(10.5), left_first);
  EXPECT_EQ(order(8.0), right_first);
  EXPECT_EQ(order(12.0), left_first);
}

// Labels (tops, lefts) that each stay a block of their own, named a, b, c, ...
std::vector<OcrTextLine> labels(const std::vector<std::pair<double, double>>& tops_and_lefts) {
  std::vector<OcrTextLine> lines;
  char name = 'a';
  for (const auto& [top, left] : tops_and_lefts) {
    // Names follow the input order, so an expected list such as a, c, b shows how the blocks were
    // moved.
    lines.push_back(line(std::string(1, name++), left, top, 40, 10));
  }
  return lines;
}

TEST(LayoutBlocks, NearTopsAreReadLeftToRightAndFarTopsTopToBottom) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> tops_and_lefts;
    std::vector<std::string> expected;
  };
  // In the second chain b comes before a and c because it is near both and furthest left, and a
  // comes before c because their tops differ by 1.5. In the circle, a precedes c by top, yet c
  // precedes b and b precedes a by left edge. Block e, with its top at 2.9, is 1.1 below d and
  // therefore follows all the others.
  const Case cases[] = {
      // a-b and b-c are near, a-c are not: a before c by top, c before b by left.
      {"a chain the rule orders consistently", {{0, 0}, {0.9, 500}, {1.5, 200}}, {"a", "c", "b"}},
      {"a chain read from its left end", {{0, 500}, {0.9, 0}, {1.5, 200}}, {"b", "a", "c"}},
      // Each top is near the next and each block lies left of the one above:
      // the rule orders these in a circle, so they are read as one row.
      {"a row rising to the right",
       {{0, 300}, {0.6, 200}, {1.2, 100}, {1.8, 0}},
       {"d", "c", "b", "a"}},
      {"a circle, then a block the rule puts after all of it",
       {{0, 300}, {0.6, 200}, {1.2, 100}, {1.8, 0}, {2.9, 50}},
       {"d", "c", "b", "a", "e"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(texts_of(layout_blocks(labels(c.tops_and_lefts))), c.expected) << c.name;
  }
}

// The written pairwise rule: near tops left to right, others top to bottom.
bool rule_reads_first(const ScreenRect& a, const ScreenRect& b) {
  // Nearness does not carry over from one pair to the next, so this rule is no strict weak
  // ordering and must not be given to std::sort as its comparison.
  if (std::fabs(a.y - b.y) < 1.0) return a.x < b.x;
  return a.y < b.y;
}

// Every pair the rule orders without contradiction (no chain of the rule
// leads back from the later to the earlier block) comes out in that order.
void expect_rule_kept_where_consistent(const std::vector<TextBlock>& blocks) {
  // A bitset has its size fixed at compile time. The largest input has 400 labels, and the check
  // below keeps the unchecked indexing within range if that grows.
  constexpr std::size_t kMost = 512;
  const std::size_t n = blocks.size();
  ASSERT_LE(n, kMost);
  std::vector<std::bitset<kMost>> reaches(n);
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = 0; b < n; ++b) {
      reaches[a][b] = a != b && rule_reads_first(blocks[a].rect, blocks[b].rect);
    }
  }
  // This is Warshall's transitive closure: whatever reaches via also reaches everything that via
  // reaches. The via loop must stay outermost, or longer chains could be missed.
  for (std::size_t via = 0; via < n; ++via) {
    for (std::size_t a = 0; a < n; ++a) {
      if (reaches[a][via]) reaches[a] |= reaches[via];
    }
  }
  for (std::size_t p = 0; p < n; ++p) {
    for (std::size_t q = p + 1; q < n; ++q) {
      // Only a one-way chain from the later block back to the earlier one is a failure. When each
      // reaches the other they are part of a circle, and either order is accepted.
      ASSERT_FALSE(reaches[q][p] && !reaches[p][q])
          << blocks[q].text << " is read after " << blocks[p].text;
    }
  }
}

// Many labels whose tops lie within the tolerance of their neighbours but
// drift apart overall, so the rule is circular among some of them: the
// order must not depend on the input's order, and must keep the rule
// wherever it is consistent.
TEST(LayoutBlocks, LabelsWithNearTopsAreOrderedConsistently) {
  std::vector<std::vector<OcrTextLine>> inputs;
  {
    std::vector<OcrTextLine> drift;
    for (int i = 0; i < 400; ++i) {
      // 37 and 53 have no factor in common with 400, so each product runs through all the values 0
      // to 399 once. Tops and lefts are thus all distinct but scattered: label 1 gets top 11.1 and
      // left 2650.
      const double top = 0.3 * ((i * 37) % 400);  // tops 0 .. 119.7 in 0.3 px steps
      const double left = 50.0 * ((i * 53) % 400);
      drift.push_back(line("label " + std::to_string(i), left, top, 40, 10));
    }
    inputs.push_back(std::move(drift));
  }
  // The fixed seed makes the generator give the same numbers on every run, so a failure can be
  // repeated.
  std::mt19937 random(13);
  for (int round = 0; round < 150; ++round) {
    // Each round has between 2 and 25 labels.
    const int count = 2 + static_cast<int>(random() % 24);
    std::vector<int> columns(static_cast<std::size_t>(count));
    std::iota(columns.begin(), columns.end(), 0);
    // Tops are drawn from only 12 values and may repeat, but every label gets its own column.
    // Columns are 50 px apart and labels 40 px wide, so none overlap sideways and no two tie on
    // both coordinates.
    std::shuffle(columns.begin(), columns.end(), random);
    std::vector<OcrTextLine> lines;
    for (int i = 0; i < count; ++i) {
      const double top = 0.3 * static_cast<double>(random() % 12);
      lines.push_back(line("label " + std::to_string(i),
                           50.0 * columns[static_cast<std::size_t>(i)], top, 40, 10));
    }
    inputs.push_back(std::move(lines));
  }
  for (std::vector<OcrTextLine>& lines : inputs) {
    const auto blocks = layout_blocks(lines);
    // Every label must have stayed a block of its own, otherwise the comparison of orders would
    // not cover them all.
    ASSERT_EQ(blocks.size(), lines.size());
    expect_rule_kept_where_consistent(blocks);
    // The blocks were laid out before this shuffle, so the second layout sees the same labels in
    // another order and has to give the same reading order.
    std::shuffle(lines.begin(), lines.end(), random);
    ASSERT_EQ(texts_of(layout_blocks(lines)), texts_of(blocks));
  }
}

}  // namespace
}  // namespace quarn::ocr
