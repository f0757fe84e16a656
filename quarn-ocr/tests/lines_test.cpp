/*
 * Checks how words from a text recognition engine become ordered lines of text with tokens.
 * reassemble_lines and merge_lines are tested for sorting and numbering, and next_text_line for
 * the work on a single line: word order, spaces between words, and splitting at dashes or into
 * words of Chinese and Japanese text. resegment_tokens is also called directly, to check the boxes
 * it gives its tokens.
 */
#include <gtest/gtest.h>

#include "quarn/ocr/lines.hpp"
#include "support/lines.hpp"

namespace quarn::ocr {
namespace {

using testing::word;

std::vector<std::string> token_texts(const OcrTextLine& line) {
  std::vector<std::string> texts;
  for (const auto& token : line.tokens) texts.push_back(token.text);
  return texts;
}

TEST(ReassembleLines, BlankWordsAndLinesAreDroppedAndTheRestNumbered) {
  std::vector<std::vector<OcrWord>> engine = {
      {word(" Second ", 0, 40, 60, 20), word("line", 70, 40, 40, 20)},
      {word("  ", 0, 0, 10, 20), word("\u3000", 20, 0, 10, 20)},
      {},
      {word("First", 0, 10, 50, 20), word("", 55, 10, 5, 20)},
  };
  const auto lines = reassemble_lines(std::move(engine));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "First");
  EXPECT_EQ(lines[0].rect, (ScreenRect{0, 10, 50, 20}));
  EXPECT_EQ(lines[1].text, "Second line");
  EXPECT_EQ(lines[1].rect, (ScreenRect{0, 40, 110, 20}));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].index, i);
    // Each token carries its line's number, which has to agree with the line's final place.
    for (const auto& token : lines[i].tokens) EXPECT_EQ(token.line, i);
  }
  EXPECT_TRUE(reassemble_lines({}).empty());
  // Without words the result is no line at all, not an empty one.
  EXPECT_EQ(next_text_line({}), std::nullopt);
}

// The two lines at (0, 30) tie on top and left, so the sort must be stable. Their widths differ,
// which shows that width plays no part in the order.
TEST(ReassembleLines, SortedByTopThenLeftKeepingEngineOrderOnTies) {
  std::vector<std::vector<OcrWord>> engine = {
      {word("right", 300, 0, 50, 20)},
      {word("below", 0, 30, 50, 20)},
      {word("left", 0, 0, 50, 20)},
      {word("same place", 0, 30, 90, 20)},
  };
  const auto lines = reassemble_lines(std::move(engine));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "left");
  EXPECT_EQ(lines[1].text, "right");
  EXPECT_EQ(lines[2].text, "below");
  EXPECT_EQ(lines[3].text, "same place");
}

TEST(MergeLines, TwoReadingsOfOnePictureBecomeOneInReadingOrder) {
  // The line under the pointer, read first, and the line above it read later.
  auto lines = merge_lines(reassemble_lines({{word("under", 0, 40, 50, 20)}}),
                           reassemble_lines({{word("above", 0, 10, 50, 20)}}));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "above");
  EXPECT_EQ(lines[1].text, "under");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].index, i);
    for (const auto& token : lines[i].tokens) EXPECT_EQ(token.line, i);
  }
}

TEST(NextTextLine, RightToLeftLinesAreReadFromTheRight) {
  const std::string shalom = "\u05E9\u05DC\u05D5\u05DD", olam = "\u05E2\u05D5\u05DC\u05DD";
  // Hebrew words delivered left to right, a number among them.
  auto hebrew = next_text_line(
      {word(olam, 0, 0, 40, 20), word("2024", 50, 0, 40, 20), word(shalom, 100, 0, 40, 20)});
  ASSERT_TRUE(hebrew.has_value());
  // The words come out in reverse of their delivery. The number does not stop this, because digits
  // have no direction of their own.
  EXPECT_EQ(hebrew->text, shalom + " 2024 " + olam);
  EXPECT_EQ(token_texts(*hebrew), (std::vector<std::string>{shalom, "2024", olam}));
  // The rectangle is the union of the word boxes and does not depend on the reading order.
  EXPECT_EQ(hebrew->rect, (ScreenRect{0, 0, 140, 20}));

  // One Latin word keeps the engine's order.
  auto mixed = next_text_line(
      {word(olam, 0, 0, 40, 20), word("Tel", 50, 0, 40, 20), word(shalom, 100, 0, 40, 20)});
  ASSERT_TRUE(mixed.has_value());
  EXPECT_EQ(mixed->text, olam + " Tel " + shalom);

  // Digits and punctuation alone are never right to left.
  auto digits = next_text_line(
      {word("12", 0, 0, 20, 20), word("-", 30, 0, 10, 20), word("34", 50, 0, 20, 20)});
  ASSERT_TRUE(digits.has_value());
  EXPECT_EQ(digits->text, "12 - 34");
}

TEST(NextTextLine, SpacesGoInUnlessBothSidesAreScriptsWithoutSpaces) {
  struct JoinCase {
    std::vector<std::string> words;
    std::string text;
  };
  // Chinese, Japanese and Thai words join without a space, and so does an ideographic full stop
  // after kana. One Latin neighbour is enough to bring the space back, and a Latin comma does not
  // suppress it.
  const JoinCase cases[] = {
      {{"Hello", ",world"}, "Hello ,world"},
      {{"\u6F22\u5B57", "\u4EEE\u540D"}, "\u6F22\u5B57\u4EEE\u540D"},
      {{"\u0E2A\u0E27\u0E31\u0E2A", "\u0E14\u0E35"}, "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"},
      {{"\u6771\u4EAC", "Tower"}, "\u6771\u4EAC Tower"},
      {{"\u3053\u3093\u306B\u3061\u306F", "\u3002"}, "\u3053\u3093\u306B\u3061\u306F\u3002"},
  };
  for (const auto& c : cases) {
    std::vector<OcrWord> words;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      // Every gap is the same 10 px, so only the scripts can decide about the space.
      words.push_back(word(c.words[i], 50.0 * static_cast<double>(i), 0, 40, 20));
    }
    auto line = next_text_line(std::move(words));
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->text, c.text);
  }
}

TEST(NextTextLine, RunsOfSingleCjkCharactersAreResegmented) {
  // Two of the three words are single characters, more than half of the run, so the run is divided
  // into words anew.
  auto tower = next_text_line({word("\u6771", 0, 0, 20, 20), word("\u4EAC", 20, 0, 20, 20),
                               word("\u30BF\u30EF\u30FC", 40, 0, 60, 20)});
  ASSERT_TRUE(tower.has_value());
  EXPECT_EQ(tower->text, "\u6771\u4EAC\u30BF\u30EF\u30FC");
  // The segmenter finds words: fewer tokens than characters, covering the text.
  std::string covered;
  for (const auto& token : tower->tokens) covered += token.text;
  EXPECT_EQ(covered, tower->text);
  EXPECT_LT(tower->tokens.size(), 3u);
  // The new tokens must still reach from the left edge of the first word to the right edge of the
  // last.
  EXPECT_EQ(tower->tokens.front().rect.x, 0);
  EXPECT_EQ(tower->tokens.back().rect.right(), 100);

  // No single characters in the run: the tokens stay.
  auto kanji =
      next_text_line({word("\u6F22\u5B57", 0, 0, 40, 20), word("\u4EEE\u540D", 40, 0, 40, 20)});
  ASSERT_TRUE(kanji.has_value());
  EXPECT_EQ(token_texts(*kanji), (std::vector<std::string>{"\u6F22\u5B57", "\u4EEE\u540D"}));

  // Half of the run single is not more than half.
  auto half = next_text_line({word("\u6F22", 0, 0, 20, 20), word("\u4EEE\u540D", 20, 0, 40, 20)});
  ASSERT_TRUE(half.has_value());
  EXPECT_EQ(token_texts(*half), (std::vector<std::string>{"\u6F22", "\u4EEE\u540D"}));
}

// The text keeps its dash and only the tokens are split. Twelve characters share 120 px, 10 each,
// so Paris takes 100 to 150, the dash 150 to 160 and London 160 to 220.
TEST(NextTextLine, DashJoinedWordsAreSplitIntoHitTestTokens) {
  auto line = next_text_line({word("Paris\u2014London", 100, 10, 120, 20)});
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text, "Paris\u2014London");
  ASSERT_EQ(line->tokens.size(), 2u);
  EXPECT_EQ(line->tokens[0].text, "Paris");
  EXPECT_EQ(line->tokens[0].rect, (ScreenRect{100, 10, 50, 20}));
  EXPECT_EQ(line->tokens[1].text, "London");
  EXPECT_EQ(line->tokens[1].rect, (ScreenRect{160, 10, 60, 20}));

  // A long dash or a double hyphen splits a word only with text on both sides, so a leading or
  // trailing one stays in its token. A single hyphen does not split.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"well-known", {"well-known"}},
      {"a--b", {"a", "b"}},
      {"--5", {"--5"}},
      {"5--", {"5--"}},
      {"1990\u20132000", {"1990", "2000"}},
      {"x\u2015y", {"x", "y"}},
      {"end\u2014", {"end\u2014"}},
      {"a\u2014-b", {"a", "b"}},
      {"a-\u2014b", {"a-\u2014b"}},  // the dash follows a hyphen, not the letter
  };
  for (const auto& [text, tokens] : cases) {
    auto single = next_text_line({word(text, 0, 0, 100, 20)});
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(token_texts(*single), tokens) << text;
    EXPECT_EQ(single->text, text);
  }
}

TEST(ResegmentTokens, CharactersShareTheirTokensWidthAndPunctuationIsNoToken) {
  // The first token's two characters share 40 px, so the comma takes 0 to 20 and the character
  // after it 20 to 40.
  const std::vector<OcrToken> run = {{"\u3001\u6771", {0, 0, 40, 20}, 3},
                                     {"\u4EAC", {40, 5, 30, 10}, 3}};
  const auto tokens = resegment_tokens(run);
  // The pieces are joined before comparing, so the test holds whether the segmenter returns one
  // word or two.
  std::string covered;
  for (const auto& token : tokens) {
    covered += token.text;
    EXPECT_EQ(token.line, 3u);
    EXPECT_GE(token.rect.x, 20);  // the comma's box [0, 20) belongs to no token
  }
  EXPECT_EQ(covered, "\u6771\u4EAC");
  EXPECT_TRUE(resegment_tokens({}).empty());
}

}  // namespace
}  // namespace quarn::ocr
