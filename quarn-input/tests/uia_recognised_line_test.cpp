#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quarn/input/uia.hpp"

namespace quarn::input {
namespace {

const std::string kText =
    "The lighthouse keeper watched the northern horizon every night.\n"
    "A gentle breeze carried the scent of pine across the valley.\n"
    "Snow covered the quiet village. Lanterns glowed in every window.\n"
    "The orchestra rehearsed quietly while the audience waited outside.";

struct LineCase {
  std::string name;
  std::string line;   // as recognised
  std::string under;  // the recognised text the pointer is on (its first occurrence in the line)
  std::optional<std::string> word;
  std::optional<std::string> sentence;
};

class RecognisedLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(RecognisedLine, GivesTheTextsOwnWordAndSentence) {
  const LineCase& c = GetParam();
  const std::size_t caret = c.line.find(c.under);
  ASSERT_NE(caret, std::string::npos);
  std::optional<UiaWord> word = word_at_recognised_line(kText, c.line, caret);
  ASSERT_EQ(word.has_value(), c.word.has_value());
  if (!word) return;
  EXPECT_EQ(word->word, *c.word);
  EXPECT_EQ(word->sentence, c.sentence);
  EXPECT_EQ(word->source, WordSource::TextPattern);
  EXPECT_EQ(word->rect, std::nullopt);
}

const std::string kFirst = "The lighthouse keeper watched the northern horizon every night.";
const std::string kSnow = "Snow covered the quiet village.";
const std::string kLanterns = "Lanterns glowed in every window.";

INSTANTIATE_TEST_SUITE_P(
    Cases, RecognisedLine,
    ::testing::Values(
        LineCase{"Exact", kFirst, "keeper", "keeper", kFirst},
        LineCase{"MisreadLetters",
                 "The Lighthouse keeper watched the nortbern horlzon every night,", "Lighthouse",
                 "lighthouse", kFirst},
        LineCase{"MisreadWordUnderThePointer", "The lighthouse keeper watched the northem horizon",
                 "northem", "northern", kFirst},
        LineCase{"LostSpace", "The lighthouse keeperwatched the northern horizon", "watched",
                 "watched", kFirst},
        LineCase{"JunkBeforeTheText", "12 | Snow covered the quiet village. Lanterns glowed",
                 "quiet", "quiet", kSnow},
        LineCase{"ASecondSentenceOfTheLine",
                 "Snow covered the quiet village. Lanterns glowed in every window.", "glowed",
                 "glowed", kLanterns},
        LineCase{"APartOfTheLine", "the quiet village. Lanterns", "village", "village", kSnow},
        LineCase{"PunctuationUnderThePointer", kFirst, "night.", "night", kFirst},
        LineCase{"TheRightOneOfARepeatedWord", "The orchestra rehearsed quietly while the audience",
                 "the audience", "the",
                 "The orchestra rehearsed quietly while the audience waited outside."},
        LineCase{"AnotherText", "Completely different words stand on this line", "words",
                 std::nullopt, std::nullopt},
        LineCase{"TooShortToPlace", "the", "the", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(RecognisedLineText, ALineTheTextHoldsTwiceCannotBePlaced) {
  const std::string twice =
      "Repeat this line of words.\nSomething else here.\nRepeat this line of words.";
  EXPECT_EQ(word_at_recognised_line(twice, "Repeat this line of words.", 7), std::nullopt);
  // Words around the pointer that differ tell the two apart.
  const std::string apart = "Alpha one two three four five.\nBeta one two three four five.";
  auto word = word_at_recognised_line(apart, "Beta one two three", 5);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->sentence, "Beta one two three four five.");
}

TEST(RecognisedLineText, ACaretOutsideTheLineOrAnEmptyTextGivesNothing) {
  EXPECT_EQ(word_at_recognised_line(kText, kFirst, kFirst.size()), std::nullopt);
  EXPECT_EQ(word_at_recognised_line("", kFirst, 4), std::nullopt);
}

}  // namespace
}  // namespace quarn::input
