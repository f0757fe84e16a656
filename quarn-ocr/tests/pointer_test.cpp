/*
 * Follows a screen point to the word under it and on to the sentence and paragraph around that
 * word. Lines come from the reassembly step, so a token's text, box and line index fit together;
 * some tests then alter single fields to reach the fallbacks. The point picks a token, the token's
 * line and its occurrence there pick the sentence, and the capture and bounds rectangles tell on
 * which sides that sentence may be incomplete. Tokens are handled by reference or pointer into the
 * line vector, which must stay alive and unmoved.
 */
#include <gtest/gtest.h>

#include "quarn/ocr/lines.hpp"
#include "quarn/ocr/pointer.hpp"
#include "support/lines.hpp"

namespace quarn::ocr {
namespace {

using testing::engine_line;
using testing::word;

// Reassembled lines of texts, one above the other from (x, y), 25 px apart.
std::vector<OcrTextLine> page(const std::vector<std::string>& texts, double x = 100, double y = 100,
                              double height = 20) {
  std::vector<std::vector<OcrWord>> engine;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // At the default height of 20 the gap between lines is 5 px, small enough for the texts to
    // form one paragraph.
    engine.push_back(engine_line(texts[i], x, y + 25.0 * static_cast<double>(i), height));
  }
  return reassemble_lines(std::move(engine));
}

// The `occurrence`-th token (from 0) whose text is `text`.
const OcrToken& token_of(const std::vector<OcrTextLine>& lines, const std::string& text,
                         int occurrence = 0) {
  for (const auto& line : lines) {
    for (const auto& token : line.tokens) {
      // The count drops only on a text match, because && skips its right side otherwise. The
      // reference points into `lines`, so a token kept for later must not come from a temporary
      // vector.
      if (token.text == text && occurrence-- == 0) return token;
    }
  }
  throw std::runtime_error("no token " + text);
}

TEST(TokenAt, ContainingTokenFirstThenTheNearestWithinItsHeight) {
  std::vector<OcrTextLine> lines = page({"alpha beta"});  // alpha [100, 150), beta [160, 200)
  struct PointCase {
    double x, y;
    const char* expected;
  };
  // x = 154 is 4 px from alpha and 6 from beta, and 156 turns that round. 225 lies 25 px past beta
  // and y = 141 lies 21 px below it, both beyond the height of 20.
  const PointCase cases[] = {
      {120, 110, "alpha"}, {100, 100, "alpha"}, {150, 110, "alpha"},  // nearest at distance 0
      {205, 110, "beta"},  {225, 110, nullptr}, {154, 110, "alpha"},
      {156, 110, "beta"},  {170, 125, "beta"},  {170, 141, nullptr},
  };
  for (const auto& c : cases) {
    const OcrToken* token = token_at(c.x, c.y, lines);
    if (c.expected == nullptr) {
      EXPECT_EQ(token, nullptr) << c.x << "," << c.y << " gave " << (token ? token->text : "");
    } else {
      ASSERT_NE(token, nullptr) << c.x << "," << c.y;
      EXPECT_EQ(token->text, c.expected) << c.x << "," << c.y;
    }
  }
  // Overlapping tokens: the first in line order wins.
  lines[0].tokens[1].rect = lines[0].tokens[0].rect;
  EXPECT_EQ(token_at(120, 110, lines), &lines[0].tokens[0]);
  EXPECT_EQ(token_at(0, 0, std::vector<OcrTextLine>{}), nullptr);
}

TEST(SameTokenAt, FollowsTheEarlierWordAcrossPasses) {
  const OcrToken earlier{"alpha", {100, 100, 50, 20}, 0};
  // Same text under the point.
  auto same = page({"alpha beta"});
  EXPECT_EQ(same_token_at(earlier, 120, 110, same), &same[0].tokens[0]);
  // Re-recognised as another text: the token overlapping the old box wins.
  auto changed = page({"a1pha beta"});
  EXPECT_EQ(same_token_at(earlier, 120, 110, changed), &changed[0].tokens[0]);
  // The point falls on another word: still the overlapping one.
  EXPECT_EQ(same_token_at(earlier, 170, 110, same), &same[0].tokens[0]);
  // Moved by more than half: nothing.
  auto moved = page({"alpha beta"}, 140);
  // alpha now spans [140, 190) and shares only 10 of its 50 px with the old box, while the point
  // lies on beta, whose text differs. So neither the text nor the overlap finds a token.
  EXPECT_EQ(same_token_at(earlier, 210, 110, moved), nullptr);
}

TEST(PointerWord, ATokenWithoutItsLineIsItsOwnSentence) {
  const auto lines = page({"Hello world."});
  const OcrToken stray{"stray", {0, 0, 30, 8}, 7};
  const OcrPointerText text = pointer_word_and_sentence(stray, lines, ScreenRect{0, 0, 500, 500},
                                                        ScreenRect{-100, -100, 900, 900});
  // Index 7 names no line here, so the token stands for its sentence and paragraph. Its height
  // stays 8, without the minimum of 12, and no edge is cut although both rectangles are given.
  EXPECT_EQ(text, (OcrPointerText{"stray", stray.rect, 7, "stray", "stray", 8, stray.rect, {}}));
}

TEST(PointerWord, TheSentenceIsFoundAtTheTokensOwnOccurrence) {
  const auto lines = page({"I saw the cat. Then the dog ran."});
  const OcrPointerText first = pointer_word_and_sentence(token_of(lines, "the", 0), lines, {}, {});
  // A plain search of the line for "the" would stop in the first sentence; the token's rank among
  // equal tokens leads to the second. The empty braces mean no capture and no bounds.
  const OcrPointerText second = pointer_word_and_sentence(token_of(lines, "the", 1), lines, {}, {});
  EXPECT_EQ(first.sentence, "I saw the cat.");
  EXPECT_EQ(second.sentence, "Then the dog ran.");
  EXPECT_EQ(second.word, "the");
  EXPECT_EQ(second.paragraph, "I saw the cat. Then the dog ran.");
  EXPECT_EQ(second.line, 0u);
  EXPECT_EQ(second.line_height, 20);
  EXPECT_TRUE(second.cut.empty());
}

TEST(PointerWord, TheParagraphSpansLinesOfTheOwnColumnOnly) {
  std::vector<std::vector<OcrWord>> engine = {
      engine_line("Left column starts", 0, 0),
      engine_line("Right side text", 400, 0),
      engine_line("and goes on here.", 0, 25),
      engine_line("continues below.", 400, 25),
  };
  const auto lines = reassemble_lines(std::move(engine));
  const OcrPointerText text = pointer_word_and_sentence(token_of(lines, "goes"), lines, {}, {});
  EXPECT_EQ(text.paragraph, "Left column starts and goes on here.");
  EXPECT_EQ(text.sentence, "Left column starts and goes on here.");
  // "Left column starts" is 18 characters, so 180 px wide, and the second line ends at 25 + 20 =
  // 45. The engine lines alternate between the columns, so their order alone cannot tell the
  // paragraphs apart.
  EXPECT_EQ(text.paragraph_rect, (ScreenRect{0, 0, 180, 45}));
}

TEST(PointerWord, LineHeightIsClampedTo12To40) {
  const auto tiny = page({"tiny text"}, 100, 100, 6);
  EXPECT_EQ(pointer_word_and_sentence(tiny[0].tokens[0], tiny, {}, {}).line_height, 12);
  const auto headline = page({"Headline"}, 100, 100, 72);
  EXPECT_EQ(pointer_word_and_sentence(headline[0].tokens[0], headline, {}, {}).line_height, 40);
  // A flat line: the token's own height is clamped instead.
  auto flat = page({"flat"}, 100, 100, 0);
  // Set after reassembly, so that the token has a height while its line was built flat.
  flat[0].tokens[0].rect.height = 30;
  EXPECT_EQ(pointer_word_and_sentence(flat[0].tokens[0], flat, {}, {}).line_height, 30);
}

// An edge of `capture` can cut the text only where `bounds` reaches beyond it; where the two
// coincide there is nothing more to see.
struct CutCase {
  const char* name;
  std::vector<std::string> texts;
  const char* pointer_word;
  ScreenRect capture;
  ScreenRect bounds;
  std::uint8_t cut;
};

// The lines start at (100, 100), 25 px apart, 20 px high, 10 px per character.
TEST(PointerWord, CutEdgesAreWhereTheSentenceRunsIntoTheCapturesEdge) {
  const ScreenRect screen{0, 0, 1920, 1080};
  // A capture of {50, 50, 500, 72} ends at y = 122, 2 px below the text, so the full stop alone
  // decides about the bottom. A top at 97 is 3 px above the text and cuts even a capital start; at
  // 20 only a lowercase start counts as cut, and at 0 the screen itself ends.
  const CutCase cases[] = {
      {"bounds equal to the capture",
       {"and it rained on"},
       "rained",
       {100, 97, 160, 25},
       {100, 97, 160, 25},
       0},
      {"right edge", {"The rain came"}, "rain", {50, 0, 180, 300}, screen, CutEdges::kRight},
      {"left edge", {"The rain came."}, "rain", {105, 0, 500, 300}, screen, CutEdges::kLeft},
      {"full stop at the bottom edge",
       {"It rained all day."},
       "rained",
       {50, 50, 500, 72},
       screen,
       0},
      {"unfinished at the bottom edge",
       {"It rained all day"},
       "rained",
       {50, 50, 500, 72},
       screen,
       CutEdges::kBottom},
      {"starts just under the top",
       {"Then it rained."},
       "it",
       {50, 97, 500, 300},
       screen,
       CutEdges::kTop},
      {"lowercase start far below the top",
       {"and then it rained."},
       "it",
       {50, 20, 500, 300},
       screen,
       CutEdges::kTop},
      {"capital start far below the top", {"Then it rained."}, "it", {50, 20, 500, 300}, screen, 0},
      {"number start far below the top",
       {"42 then it rained."},
       "it",
       {50, 20, 500, 300},
       screen,
       0},
      {"no room above", {"and then it rained."}, "it", {50, 0, 500, 300}, screen, 0},
      {"second sentence never cuts the top",
       {"It was. Then it rained."},
       "it",
       {50, 97, 500, 300},
       screen,
       0},
      {"a later sentence is not cut at the bottom",
       {"It rained all day. It did"},
       "rained",
       {50, 50, 500, 72},
       screen,
       0},
  };
  for (const auto& c : cases) {
    const auto lines = page(c.texts);
    const OcrPointerText text =
        pointer_word_and_sentence(token_of(lines, c.pointer_word), lines, c.capture, c.bounds);
    EXPECT_EQ(cut_edges_text(text.cut), cut_edges_text(CutEdges{c.cut})) << c.name;
  }
}

// Lines cut by the capture, with more of the screen beyond, hide the text
// that joins them: the sentence stays on the lines whose joins were seen.
TEST(PointerWord, TheSentenceNeverCrossesAJoinTheCaptureCut) {
  const ScreenRect screen{0, 0, 1920, 1080};
  // 360, 360 and 330 px wide from x = 100.
  const std::vector<std::string> texts = {"The frost lay thick on all",
                                          "the fields and farmers sat", "by the fire until noon."};
  const std::string whole =
      "The frost lay thick on all the fields and farmers sat by the fire until noon.";
  struct Case {
    const char* name;
    const char* pointer_word;
    ScreenRect capture;
    ScreenRect bounds;
    std::string sentence;
  };
  // The first two lines end at x = 360, 5 px short of the right edge at 365, which is close enough
  // to hide the join after each of them. In the left-edge case the capture starts at 105 but the
  // lines at 100, so the joins are hidden at the line starts.
  const Case cases[] = {
      {"lines running into the right edge",
       "farmers",
       {50, 50, 315, 120},
       screen,
       "the fields and farmers sat"},
      {"the first line, cut at its end",
       "frost",
       {50, 50, 315, 120},
       screen,
       "The frost lay thick on all"},
      {"the last line: from its own start",
       "fire",
       {50, 50, 315, 120},
       screen,
       "by the fire until noon."},
      {"lines starting at the left edge",
       "farmers",
       {105, 50, 600, 120},
       screen,
       "the fields and farmers sat"},
      {"nothing beyond the capture", "farmers", {50, 50, 315, 120}, {50, 50, 315, 120}, whole},
      {"lines ending well inside the capture", "farmers", {50, 50, 700, 120}, screen, whole},
  };
  const auto lines = page(texts);
  for (const auto& c : cases) {
    const OcrPointerText text =
        pointer_word_and_sentence(token_of(lines, c.pointer_word), lines, c.capture, c.bounds);
    EXPECT_EQ(text.sentence, c.sentence) << c.name;
    // Hidden joins shorten the sentence alone; the paragraph keeps all three lines.
    EXPECT_EQ(text.paragraph, whole) << c.name;
  }
}

TEST(PointerWord, NoCutWithoutACaptureOrWithNonFiniteBounds) {
  const auto lines = page({"and it rained on"});
  const OcrToken& token = token_of(lines, "rained");
  const ScreenRect capture{100, 97, 160, 25};
  EXPECT_TRUE(pointer_word_and_sentence(token, lines, capture, std::nullopt).cut.empty());
  EXPECT_TRUE(pointer_word_and_sentence(token, lines, std::nullopt, capture).cut.empty());
  // Bounds with an infinite width are treated as if none were given.
  const ScreenRect infinite{0, 0, std::numeric_limits<double>::infinity(), 1080};
  EXPECT_TRUE(pointer_word_and_sentence(token, lines, capture, infinite).cut.empty());
  // The same capture with finite bounds cuts all four edges: the text spans x 100 to 260 and y 100
  // to 120, the capture 100 to 260 and 97 to 122. So the empty results above come from the missing
  // or infinite rectangle, not from the text.
  EXPECT_EQ(pointer_word_and_sentence(token, lines, capture, ScreenRect{0, 0, 1920, 1080}).cut,
            CutEdges{CutEdges::kLeft | CutEdges::kRight | CutEdges::kTop | CutEdges::kBottom});
}

TEST(PointerWord, ATokenNotFoundInItsLineTextFallsBackToItself) {
  auto lines = page({"Some words here."});
  OcrToken ghost = lines[0].tokens[0];
  ghost.text = "absent";
  const OcrPointerText text = pointer_word_and_sentence(ghost, lines, ScreenRect{0, 0, 10, 10},
                                                        ScreenRect{0, 0, 1920, 1080});
  EXPECT_EQ(text.word, "absent");
  // This token does have a line, so the paragraph is still found; only the sentence shrinks to the
  // word. With no position in the text, no edge is reported as cut.
  EXPECT_EQ(text.sentence, "absent");
  EXPECT_EQ(text.paragraph, "Some words here.");
  EXPECT_TRUE(text.cut.empty());
}

}  // namespace
}  // namespace quarn::ocr
