/*
 * Checks how UTF-8 text is cut into word and sentence spans, and the decisions about kind, ending
 * and joining that are made on such text. Spans are byte offsets with an exclusive end, and two
 * helpers turn them into strings so that results compare as readable lists. Word spans leave out
 * spaces and punctuation, while sentence spans cover the text from end to end.
 */
#include "quarn/core/segment.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "quarn/base/utf8.hpp"

namespace quarn::core {
namespace {

// Each slice is copied, so the result doesn't depend on the viewed text staying alive. substr
// throws if a span starts past the end of the text, which fails the test.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  for (const Span& span : word_spans(text))
    words.emplace_back(text.substr(span.start, span.size()));
  return words;
}

std::vector<std::string> sentences_of(std::string_view text) {
  std::vector<std::string> sentences;
  for (const Span& span : sentence_spans(text)) {
    sentences.emplace_back(text.substr(span.start, span.size()));
  }
  return sentences;
}

using Strings = std::vector<std::string>;

TEST(WordSpans, KeepsOnlyWordLikeSegments) {
  EXPECT_EQ(words_of(""), Strings{});
  EXPECT_EQ(words_of("  ,.!  "), Strings{});
  EXPECT_EQ(words_of("Hello, world! It's 42."), (Strings{"Hello", "world", "It's", "42"}));
  EXPECT_EQ(words_of("e-mail 3.14"), (Strings{"e", "mail", "3.14"}));
}

TEST(WordSpans, UsesDictionariesForScriptsWithoutSpaces) {
  // The dictionary splits runs of ideographs, kana and Thai into words.
  const Strings chinese = words_of("我们今天去北京大学。");
  // A minimum count and the first word are pinned, so a dictionary that divides the rest
  // differently still passes.
  EXPECT_GE(chinese.size(), 3u);
  EXPECT_EQ(chinese.front(), "我们");
  const Strings japanese = words_of("私は東京に住んでいます");
  EXPECT_GE(japanese.size(), 4u);
  EXPECT_EQ(japanese.front(), "私");
  const Strings thai = words_of("สวัสดีครับ");
  EXPECT_EQ(thai, (Strings{"สวัสดี", "ครับ"}));
  // Khmer, Lao and Burmese, in this order, need only split into two or more words.
  EXPECT_GE(words_of("ខ្ញុំស្រលាញ់អ្នក").size(), 2u);
  EXPECT_GE(words_of("ສະບາຍດີເຈົ້າ").size(), 2u);
  EXPECT_GE(words_of("မင်္ဂလာပါခင်ဗျာ").size(), 2u);
}

TEST(WordSpans, StayOnCharacterBoundariesOfInvalidText) {
  // The stray bytes are one that never occurs in UTF-8, a three-byte sequence cut after two bytes,
  // and a lead byte with nothing after it. None of them may join the word it touches.
  const std::string text = "ab\xff cd \xe4\xb8 ef\xc3";
  const std::vector<Span> spans = word_spans(text);
  ASSERT_EQ(words_of(text), (Strings{"ab", "cd", "ef"}));
  for (const Span& span : spans) {
    EXPECT_LE(span.end, text.size());
    EXPECT_TRUE(text::is_char_boundary(text, span.start));
    EXPECT_TRUE(text::is_char_boundary(text, span.end));
  }
}

TEST(SentenceSpans, CoverTheTextWithoutGaps) {
  EXPECT_EQ(sentences_of(""), Strings{});
  EXPECT_EQ(sentences_of("One. Two!  Three?\nFour"),
            (Strings{"One. ", "Two!  ", "Three?\n", "Four"}));
  EXPECT_EQ(sentences_of("これは本です。あれはペンです。"),
            (Strings{"これは本です。", "あれはペンです。"}));
  // Invalid bytes must not open a gap: the first span starts at 0, the second starts where the
  // first ends, and the second ends at the text's size.
  const std::string invalid = "Bad \xff byte. Next \xe4 one.";
  const std::vector<Span> spans = sentence_spans(invalid);
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans.front().start, 0u);
  EXPECT_EQ(spans.front().end, spans.back().start);
  EXPECT_EQ(spans.back().end, invalid.size());
  EXPECT_EQ(count_sentences("One. Two. "), 2u);
  EXPECT_EQ(count_sentences("   "), 0u);
}

TEST(ClassifyText, FollowsWordCountsAndSentenceEnds) {
  struct Case {
    const char* text;
    LookupKind kind;
  };
  // A lone word stays a word even with a full stop, while two words need the stop to become a
  // sentence. Seven words are a sentence without one, and a blank line or a second sentence makes
  // a paragraph.
  const Case cases[] = {
      {"", LookupKind::word},
      {"  \n ", LookupKind::word},
      {"serendipity", LookupKind::word},
      {"serendipity.", LookupKind::word},
      {"take off", LookupKind::phrase},
      {"Take off.", LookupKind::sentence},
      {"He said \"go.\"", LookupKind::phrase},  // quotes are not skipped here
      {"first line\n\nsecond", LookupKind::paragraph},
      {"one two three four five six seven", LookupKind::sentence},
      {"The cat sat. The dog ran.", LookupKind::paragraph},
      {"  word  ", LookupKind::word},
      {"北京", LookupKind::word},
      {"我们今天去北京大学。", LookupKind::sentence},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_text(c.text), c.kind) << c.text;
}

TEST(Segmenters, AreSafeToShareBetweenThreads) {
  const std::string text = "The quick brown fox. 我们今天去北京大学。 สวัสดีครับ";
  const std::vector<Span> expected_words = word_spans(text);
  const std::vector<Span> expected_sentences = sentence_spans(text);
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so the counters need no lock. They are compared after
  // the joins.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (word_spans(text) != expected_words) ++mismatches[t];
        if (sentence_spans(text) != expected_sentences) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(EndsSentence, SkipsTrailingSpaceQuotesAndBrackets) {
  struct Case {
    std::string text;
    bool ends_with_mark;  // ends_with_sentence_end
    bool ends;            // ends_sentence
  };
  // ends_with_sentence_end looks at the very last character, ends_sentence first steps back over
  // closers and white space. In the fifth row it passes two spaces, the bracket and the quote
  // before it meets the full stop. A text made only of closers leaves nothing to find.
  const Case cases[] = {
      {"", false, false},
      {"   ", false, false},
      {"\"')", false, false},
      {"Done.", true, true},
      {"Done.\")  ", false, true},
      {"Done", false, false},
      {"行きます。」", false, true},
      {"終わり。", true, true},
      {"Fertig.）", false, false},  // the full-width parenthesis is not skipped
      {"(Done.", true, true},
      {"Really?!", true, true},
      {"Wait…", true, true},
      {"क्या है।", true, true},
      {"ماذا؟", true, true},
      {"«Oui.»", false, true},
      {"Oui.\u00A0\u2003", false, true},  // Unicode white space
      {"(Done", false, false},
      {"Done.\xff", false, false},  // invalid UTF-8 is U+FFFD
      {"\xe3\x80", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ends_with_sentence_end(c.text), c.ends_with_mark) << c.text;
    EXPECT_EQ(ends_sentence(c.text), c.ends) << c.text;
  }
}

TEST(NeedsJoiningSpace, OnlyBetweenTwoSpacedScriptsOrMixed) {
  struct Case {
    const char* left;
    const char* right;
    bool expected;
  };
  // An empty side never needs a space, and neither do two sides that are both written without
  // spaces; one spaced side is enough to need it. Full-width Latin counts as unspaced here. The
  // four escaped bytes are U+20000, an ideograph outside the basic plane.
  const Case cases[] = {
      {"hello", "world", true}, {"中文", "字典", false},
      {"中文", "word", true},   {"word", "中文", true},
      {"ภาษา", "ไทย", false},   {"", "word", false},
      {"word", "", false},      {"", "", false},
      {"かな", "カナ", false},  {"漢字。", "次", false},
      {"ＡＢ", "字", false},    {"ខ្មែរ", "ភាសា", false},
      {"မြန်", "မာ", false},     {"字", "\xf0\xa0\x80\x80", false},
      {"한국", "어", true},  // Hangul is written with spaces
      {"\xff", "\xff", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(needs_joining_space(c.left, c.right), c.expected) << c.left << "|" << c.right;
  }
}

}  // namespace
}  // namespace quarn::core
