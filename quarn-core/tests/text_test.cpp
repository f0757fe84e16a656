#include "quarn/core/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "quarn/base/utf8.hpp"
#include "whole_text_window.hpp"

namespace quarn::core {
namespace {

TEST(NormalizeText, CleansCapturedText) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n ", ""},
      {"a\r\nb", "a b"},
      {"a\rb", "a\rb"},  // a lone CR stays
      {"exam-\nple", "example"},
      {"exam-\r\nple", "example"},
      {"one\n\ntwo", "one\n\ntwo"},
      {"one\n\n\ntwo", "one\n\ntwo"},
      {"one\n\n\n\ntwo", "one\n\n\n\ntwo"},  // an empty paragraph between
      {"  first line\n   second\t\tline  ", "first line second line"},
      // A line of blanks is an empty line: it leaves no joining blank that a
      // second clean-up would remove.
      {"para\n\n   \nnext", "para\n\nnext"},
      {"a\n \n\nb", "a\n\nb"},
      {"a\n\t\nb", "a b"},
      {"a  b\t\tc \t d", "a b c d"},
      {"\u00A0 text \u3000", "text"},  // Unicode white space at the ends
      {"wrapped\nline\nhere", "wrapped line here"},
      {"bad \xff byte", "bad \uFFFD byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_text(c.input), c.expected) << c.input;
    EXPECT_EQ(normalize_text(c.expected), c.expected) << "cleaning twice changes " << c.input;
  }
}

// Text read from a right-to-left run carries the invisible controls that
// steer its display at the edges of its words; a looked-up word and a
// headword lose them, a context sentence keeps them.
TEST(NormalizeLookupText, RemovesTheBidirectionalControlsOnly) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"\u202Etext\u202C", "text"},                // override and its end
      {"\u202A\u202B\u202D word \u202C", "word"},  // embeddings, with blanks inside
      {"\u2066a\u2067b\u2068c\u2069", "abc"},      // isolates
      {"\u200Eright\u200F", "right"},              // the direction marks
      {"\u061C\u0645\u0631\u062D\u0628\u0627",
       "\u0645\u0631\u062D\u0628\u0627"},  // the Arabic letter mark
      {"one \u200E two", "one two"},       // no double blank left behind
      {"\u202C", ""},
      // Joiners and other format characters are part of how words are spelt.
      {"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"},
      {"\U0001F469\u200D\U0001F4BB", "\U0001F469\u200D\U0001F4BB"},
      {"soft\u00ADhyphen", "soft\u00ADhyphen"},
      // Neighbours of the controls in UTF-8 stay: U+200D, U+2029, U+2065, U+206A, U+061B.
      {"\u200D\u2029\u2065\u206A\u061B", "\u200D\u2029\u2065\u206A\u061B"},
      {"cut \xE2\x80", "cut \uFFFD"},  // a sequence cut short is no control
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_lookup_text(c.input), c.expected) << c.input;
  }
  EXPECT_EQ(normalize_text("\u202Etext\u202C"), "\u202Etext\u202C");
}

TEST(SentenceAt, FindsTheSentenceAroundAnOffset) {
  const std::string text = "First one.  Second one! Third";
  EXPECT_EQ(sentence_at(text, 0), "First one.");
  EXPECT_EQ(sentence_at(text, 11), "First one.");  // trailing spaces belong to it
  EXPECT_EQ(sentence_at(text, 12), "Second one!");
  EXPECT_EQ(sentence_at(text, text.size()), "Third");
  EXPECT_EQ(sentence_at(text, 10'000), "Third");
  EXPECT_EQ(sentence_at("   ", 1), std::nullopt);
  EXPECT_EQ(sentence_at("", 0), std::nullopt);

  EXPECT_EQ(sentence_span_at(text, 13), (Span{12, 24}));
  EXPECT_EQ(sentence_span_at(text, 999), (Span{24, text.size()}));
  EXPECT_EQ(sentence_span_at("", 0), std::nullopt);
}

TEST(SentenceAt, IsTotalOnInvalidText) {
  const std::string text = "Ok \xe4\xb8. Next.";
  for (std::size_t offset = 0; offset <= text.size() + 2; ++offset) {
    auto span = sentence_span_at(text, offset);
    ASSERT_TRUE(span.has_value());
    EXPECT_LE(span->end, text.size());
    EXPECT_TRUE(sentence_at(text, offset).has_value());
  }
}

// Five sentences of exactly `size` characters each ("Aaa…a. ", …).
std::string five_sentences(std::size_t size) {
  std::string text;
  for (char letter = 'A'; letter < 'F'; ++letter) {
    text += letter;
    text += std::string(size - 3, 'x');
    text += ". ";
  }
  return text;
}

TEST(ContextWindow, ReturnsShortTextsWhole) {
  const std::string text(3999, 'a');
  EXPECT_EQ(context_window(text, 1234, 4000), (ContextWindow{text, 1234}));
  EXPECT_EQ(context_window(text, 99999, 4000), (ContextWindow{text, 3999}));
  EXPECT_EQ(context_window("", 5, 4000), (ContextWindow{"", 0}));
  // An offset inside a character moves back to its start.
  EXPECT_EQ(context_window("日本", 1, 4000), (ContextWindow{"日本", 0}));
}

TEST(ContextWindow, GrowsByWholeSentencesOnTheSmallerSide) {
  const std::string text = five_sentences(1000);
  ASSERT_EQ(text.size(), 5000u);
  // Pointer in the middle: left, right, then left again (a tie goes left) = 4000.
  ContextWindow middle = context_window(text, 2500, 4000);
  EXPECT_EQ(middle.text, text.substr(0, 4000));
  EXPECT_EQ(middle.offset, 2500u);
  // Pointer in the first sentence: the next three to the right.
  ContextWindow first = context_window(text, 10, 4000);
  EXPECT_EQ(first.text, text.substr(0, 4000));
  EXPECT_EQ(first.offset, 10u);
  // Pointer in the last sentence: only the left side can grow.
  ContextWindow last = context_window(text, 4990, 4000);
  EXPECT_EQ(last.text, text.substr(1000));
  EXPECT_EQ(last.offset, 3990u);
  // Past the end: the last sentence holds the pointer.
  EXPECT_EQ(context_window(text, 70000, 4000).offset, 4000u);
  // Invalid UTF-8 takes the same sentences (a stray byte counts as one character).
  std::string invalid = text;
  invalid[500] = '\xff';
  EXPECT_EQ(context_window(invalid, 2500, 4000), (ContextWindow{invalid.substr(0, 4000), 2500}));
  EXPECT_EQ(context_window(invalid, 4990, 4000), (ContextWindow{invalid.substr(1000), 3990}));
}

TEST(ContextWindow, CentresOnTheOffsetInsideAnOverlongSentence) {
  const std::string sentence(5000, 'y');
  const std::string text = sentence + ". Tail.";
  ContextWindow centred = context_window(text, 3000, 4000);
  EXPECT_EQ(centred.text, text.substr(1000, 4000));
  EXPECT_EQ(centred.offset, 2000u);
  ContextWindow early = context_window(text, 500, 4000);
  EXPECT_EQ(early.text, text.substr(0, 4000));
  EXPECT_EQ(early.offset, 500u);
  // Near the end the window is cut short, not shifted back.
  ContextWindow late = context_window(text, 4900, 4000);
  EXPECT_EQ(late.text, text.substr(2900, 4000));
  EXPECT_EQ(late.offset, 2000u);
}

TEST(ContextWindow, CountsCharactersNotBytes) {
  // 2500 three-byte characters in each of two sentences: 7500 bytes each.
  std::string han;
  for (int i = 0; i < 2499; ++i) han += "字";
  const std::string text = han + "。" + han + "。";
  ContextWindow window = context_window(text, 3, 4000);
  EXPECT_EQ(window.text, han + "。");
  EXPECT_EQ(window.offset, 3u);
  // With a smaller limit the neighbour no longer fits: one sentence of 2500 characters.
  EXPECT_EQ(text::count_scalars(context_window(text, 3, 3000).text), 2500u);
}

TEST(ContextWindow, IsTotalOnHugeAndInvalidText) {
  std::string huge;
  while (huge.size() < 1'000'000) huge += "word \xff\xe4 ";  // one megabyte, no sentence end
  for (std::size_t offset : {std::size_t{0}, std::size_t{7}, huge.size() / 2, huge.size() + 9}) {
    ContextWindow window = context_window(huge, offset, 4000);
    EXPECT_LE(window.text.size(), 4000u * 4);
    EXPECT_LE(window.offset, window.text.size());
  }
  EXPECT_EQ(context_window("abc", 1, 0), (ContextWindow{"", 0}));
}

TEST(ContextWindow, AnOffsetAtTheEndMeansTheLastCharactersSentence) {
  EXPECT_EQ(context_window("\xC3\xA9", 2, 0), (ContextWindow{"", 0}));
  EXPECT_EQ(context_window("\xC3\xA9", 2, 1), (ContextWindow{"\xC3\xA9", 2}));
  const std::string text = "Aa. Bb. 中";
  EXPECT_EQ(context_window(text, text.size(), 1), (ContextWindow{"中", 3}));
  EXPECT_EQ(context_window(text, text.size() + 5, 5), (ContextWindow{"Bb. 中", 7}));
  EXPECT_EQ(context_window(text, text.size() - 1, 1), (ContextWindow{"中", 0}));
}

TEST(ContextWindow, CountsEachIllFormedByteAsACharacter) {
  // Stray continuation bytes start no character of their own in valid text,
  // but here each one is read as U+FFFD and counts.
  const std::string stray(100'000, '\x80');
  const ContextWindow window = context_window(stray, 50'000, 4000);
  EXPECT_EQ(window.text.size(), 4000u);
  EXPECT_EQ(window.offset, 2000u);
  const std::string mixed = std::string(3000, '\x80') + "A b. " + std::string(3000, '\xBF');
  EXPECT_EQ(context_window(mixed, 3001, 4000).text, mixed.substr(0, 3005));
}

// Random texts from pieces that sit at and around sentence boundaries:
// final and closing marks, spaces, every kind of line end, abbreviations
// followed by numbers or small letters, combining and format characters,
// ideographs and ill-formed bytes. Without final marks when `no_ends`.
std::string random_text(std::mt19937& random, std::size_t pieces, bool no_ends) {
  static const std::vector<std::string> kPieces = {
      "A",
      "b",
      "x",
      "Mr",
      "word",
      "\xC3\x9F",
      "\xE4\xB8\xAD",
      "1",
      " 12 ",
      " ",
      "  ",
      "\t",
      "\n",
      "\r\n",
      "\r",
      ")",
      "\"",
      "\xE2\x80\x99",
      ",",
      ";",
      "-",
      "(",
      "\x80",
      "\xC3",
      "\xFF",
      "\xC2\x85",
      "\xE2\x80\xA9",
      "\xCC\x81",
      "\xE2\x80\x8D",  // the rest end sentences
      ".",
      "!",
      "?",
      ":",
      "\xE3\x80\x82",
      "\xEF\xBC\x81",
      "...",
      "etc. ",
      "e.g. (",
      "U.S.",
      ". 4 ",
  };
  const std::size_t usable = no_ends ? kPieces.size() - 11 : kPieces.size();
  std::string text;
  for (std::size_t i = 0; i < pieces; ++i) text += kPieces[random() % usable];
  return text;
}

// The answer from a slice around the pointer is the answer from the whole
// text: through the public call (small limits, so that slices are much
// shorter than the text), and for every width of slice that decides at all,
// with every kind of pointer and texts with and without sentence ends.
TEST(ContextWindow, ASliceAroundThePointerGivesTheWholeTextsAnswer) {
  std::mt19937 random(16);
  for (int round = 0; round < 30; ++round) {
    const bool no_ends = round % 5 == 4;
    const std::string text = random_text(random, 200 + random() % 1500, no_ends);
    for (int probe = 0; probe < 4; ++probe) {
      const std::size_t offset = random() % (text.size() + 3);
      const std::size_t limit = random() % 60;
      const ContextWindow whole = detail::context_window_of_whole_text(text, offset, limit);
      ASSERT_EQ(context_window(text, offset, limit), whole)
          << "offset " << offset << ", limit " << limit << ", text \"" << text << "\"";
      for (std::size_t reach = 1; reach < 4 * limit + 80; reach += 1 + random() % 4) {
        const auto sliced = detail::context_window_in_slice(text, offset, limit, reach);
        if (!sliced) continue;
        ASSERT_EQ(*sliced, whole) << "offset " << offset << ", limit " << limit << ", reach "
                                  << reach << ", text \"" << text << "\"";
      }
    }
  }
}

}  // namespace
}  // namespace quarn::core

namespace quarn::core {
namespace {

// Every text function on hostile input: nothing crashes, every span and
// window stays inside the text.
TEST(TextFunctions, AreTotalOnHostileInput) {
  std::string megabyte;
  while (megabyte.size() < 1'000'000) megabyte += "lorem ipsum 漢字かな \xed\xa0\x80 ";
  const std::string inputs[] = {
      "",
      " \t\n",
      "\xff",
      "\xed\xa0\x80\xed\xb0\x80",  // surrogates encoded in UTF-8
      "\xe4\xb8",
      "a\r\n\r\n-\n",
      std::string(3, '\0'),
      megabyte,
  };
  for (const std::string& input : inputs) {
    for (const Span& span : word_spans(input)) ASSERT_LE(span.end, input.size());
    const auto sentences = sentence_spans(input);
    if (!sentences.empty()) {
      EXPECT_EQ(sentences.back().end, input.size());
    }
    (void)classify_text(input);
    EXPECT_TRUE(text::is_valid_utf8(normalize_text(input)));
    for (std::size_t offset : {std::size_t{0}, std::size_t{1}, input.size(), input.size() + 100}) {
      if (auto span = sentence_span_at(input, offset)) {
        EXPECT_LE(span->end, input.size());
      }
      (void)sentence_at(input, offset);
      const ContextWindow window = context_window(input, offset, 4000);
      EXPECT_LE(window.offset, window.text.size());
    }
    (void)ends_sentence(input);
    (void)needs_joining_space(input, input);
  }
}

}  // namespace
}  // namespace quarn::core
