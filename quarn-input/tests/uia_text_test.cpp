/*
 * Pins down how a word is found again in its paragraph and how word rectangles are chosen, using
 * literal strings and numbers with no window or thread. The word searches take the paragraph, the
 * text before the word and the word itself. A search that fails is an ordinary result, an empty
 * optional or another alternative of the variant, so both outcomes are compared as values.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "quarn/base/utf8.hpp"
#include "uia_text.hpp"

namespace quarn::input {
namespace {

struct RangeCase {
  std::string paragraph;
  std::string prefix;
  std::string word;
  std::optional<ByteRange> expected;
};

class WordRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(WordRange, IsWhereThePrefixEnds) {
  const RangeCase& c = GetParam();
  EXPECT_EQ(word_range_in_paragraph(c.paragraph, c.prefix, c.word), c.expected);
}

// Spaces at the seams may differ: prefix "Hello" with word " world " still gives 6 to 11, the end
// being one past the last byte. The final case shows that offsets count bytes: é takes two, so it
// spans 3 to 5, not 3 to 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordRange,
    ::testing::Values(RangeCase{"Hello world", "Hello ", "world", ByteRange{6, 11}},
                      RangeCase{"Hello world", "Hello", " world ", ByteRange{6, 11}},
                      RangeCase{"Hello world", "", "Hello ", ByteRange{0, 5}},
                      RangeCase{"Hello world", "Help ", "world", std::nullopt},
                      RangeCase{"Hello world", "Hello ", "word", std::nullopt},
                      RangeCase{"Hello world", "Hello ", "  ", std::nullopt},
                      RangeCase{"Hello", "Hello world", "x", std::nullopt},
                      RangeCase{"caf\xC3\xA9!", "caf", "\xC3\xA9", ByteRange{3, 5}}));

// ASSERT macros need a function returning void, so a wrong alternative is recorded with EXPECT and
// an empty word goes back; the caller's comparisons then fail instead of reading a missing value.
LocatedWord located(const WordLocation& location) {
  EXPECT_TRUE(std::holds_alternative<LocatedWord>(location));
  if (auto* word = std::get_if<LocatedWord>(&location)) return *word;
  return {};
}

TEST(LocateWord, GivesTheOccurrenceThePrefixPointsToWithItsSentence) {
  const std::string paragraph = "A cat sat. The cat ran.\n";
  // "cat" starts at bytes 2 and 15; the prefix is 15 bytes long, so the second one is meant, and
  // with it the second sentence.
  LocatedWord word = located(locate_word_in_paragraph(paragraph, "A cat sat. The ", "cat ", {}));
  EXPECT_EQ(word.word, "cat");
  EXPECT_EQ(word.sentence, "The cat ran.");
  EXPECT_EQ(word.context, "A cat sat. The cat ran.");
}

TEST(LocateWord, ACompoundWordNeedsTheCaretToChooseItsPart) {
  const std::string paragraph = "A well-known fact.";
  EXPECT_TRUE(std::holds_alternative<AmbiguousWord>(
      locate_word_in_paragraph(paragraph, "A ", "well-known ", {})));
  struct Caret {
    std::string prefix;
    std::string word;
  };
  for (const Caret& caret : {Caret{"A well-kn", "known"}, Caret{"A we", "well"},
                             Caret{"A well", "well"},  // on the hyphen: the part before
                             Caret{"A", "well"}}) {    // before every part: the first
    EXPECT_EQ(located(locate_word_in_paragraph(paragraph, "A ", "well-known ", caret.prefix)).word,
              caret.word)
        << caret.prefix;
  }
  // The paragraph does not start with "B well", and a caret text that does not match gives not
  // found rather than ambiguous.
  EXPECT_TRUE(std::holds_alternative<WordNotFound>(
      locate_word_in_paragraph(paragraph, "A ", "well-known ", "B well")));
}

TEST(LocateWord, AWordWithoutALetterOrOutsideTheParagraphIsNotFound) {
  EXPECT_TRUE(std::holds_alternative<WordNotFound>(
      locate_word_in_paragraph("Call 12345 now", "Call ", "12345 ", {})));
  EXPECT_TRUE(std::holds_alternative<WordNotFound>(
      locate_word_in_paragraph("Call 12345 now", "Dial ", "12345 ", {})));
}

TEST(LocateWord, ALongParagraphIsSegmentedOnlyAroundTheWord) {
  std::string paragraph;
  for (int i = 0; i < 300; ++i) paragraph += "Lorem ipsum dolor sit amet. ";
  // 300 sentences of 28 bytes make 8400, so the middle is 4200, the "L" of a sentence; the space
  // before it is at 4199 and the word is "Lorem". The whole paragraph would exceed the limit of
  // 4000 checked below.
  const std::size_t at = paragraph.size() / 2;
  const std::size_t start = paragraph.rfind(' ', at) + 1;
  const std::size_t end = paragraph.find(' ', start);
  const std::string word = paragraph.substr(start, end - start);
  LocatedWord found =
      located(locate_word_in_paragraph(paragraph, paragraph.substr(0, start), word + " ", {}));
  EXPECT_EQ(found.word, word);
  EXPECT_EQ(found.sentence, "Lorem ipsum dolor sit amet.");
  EXPECT_LE(text::count_scalars(found.context), 4000u);
  EXPECT_NE(found.context.find(word), std::string::npos);
}

TEST(SingleWord, TakesOneShortWordWithoutItsPunctuation) {
  EXPECT_EQ(single_word_of("  Save "), "Save");
  EXPECT_EQ(single_word_of("Save!"), "Save");
  EXPECT_EQ(single_word_of(std::string(64, 'a')), std::string(64, 'a'));
  EXPECT_EQ(single_word_of(std::string(65, 'a')), std::nullopt);
  EXPECT_EQ(single_word_of("two words"), std::nullopt);
  EXPECT_EQ(single_word_of("42"), std::nullopt);
  EXPECT_EQ(single_word_of(" "), std::nullopt);
}

TEST(Letters, AsciiLettersAndAlphabeticCharactersFromFeminineOrdinal) {
  EXPECT_FALSE(has_letter("123 -"));
  EXPECT_TRUE(has_letter("1a"));
  EXPECT_TRUE(has_letter("\xC2\xAA"));      // U+00AA
  EXPECT_FALSE(has_letter("\xC2\xA9"));     // U+00A9, not a letter
  EXPECT_TRUE(has_letter("\xE4\xB8\xAD"));  // 中
  EXPECT_FALSE(has_letter("\xFF"));         // invalid UTF-8
}

TEST(WordRect, TheGrownRectangleHoldsThePointOnItsLeftAndTopEdgesOnly) {
  const ScreenRect rect{10, 10, 20, 10};  // grown: left 5, top 5, 30 wide, 20 high
  EXPECT_TRUE(grown_rect_contains(rect, 5, 5));
  EXPECT_TRUE(grown_rect_contains(rect, 34.9, 24.9));
  EXPECT_FALSE(grown_rect_contains(rect, 35, 10));
  EXPECT_FALSE(grown_rect_contains(rect, 10, 25));
  EXPECT_FALSE(grown_rect_contains(rect, 4.9, 10));

  const ScreenRect far{100, 100, 10, 10};
  // far comes first so that a hit on rect proves the search moves past it, and so that the
  // fallback to the first entry cannot be mistaken for a hit.
  const ScreenRect rects[] = {far, rect};
  EXPECT_EQ(word_rect_at_point(rects, 12, 12), rect);
  EXPECT_EQ(word_rect_at_point(rects, 500, 500), far);  // none holds it: the first
  EXPECT_EQ(word_rect_at_point({}, 12, 12), std::nullopt);
}

TEST(WordRect, ValuesBecomeRectanglesOnlyWhenFiniteAndNotEmpty) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Taken in fours: the second group has zero width, the third holds a NaN, and the last three
  // numbers do not fill a group, so two rectangles remain.
  const double values[] = {0, 0, 10, 10, 1, 1, 0, 5, nan, 0, 4, 4, 2, 3, 4, 5, 7, 7, 7};
  EXPECT_EQ(rects_from_values(values), (std::vector<ScreenRect>{{0, 0, 10, 10}, {2, 3, 4, 5}}));
}

}  // namespace
}  // namespace quarn::input
