#include "quarn/core/segment.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quarn::core {
namespace {

TEST(EndsSentence, SkipsTrailingSpaceQuotesAndBrackets) {
  struct Case {
    std::string text;
    bool ends_with_mark;  // ends_with_sentence_end
    bool ends;            // ends_sentence
  };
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
