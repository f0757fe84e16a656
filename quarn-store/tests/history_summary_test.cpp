// The one-line summary kept with each history row.

#include <gtest/gtest.h>

#include "history_rows.hpp"
#include "quarn/store/history.hpp"
#include "support/results.hpp"

namespace quarn::store {
namespace {

using core::LookupKind;
using core::LookupResult;

TEST(FirstLineClippedTest, Cases) {
  const std::string long_line(200, 'a');
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  for (const Case& c : {
           Case{"\n \r\n  third line  \nfourth", "third line"},
           Case{long_line, std::string(120, 'a')},
           Case{"  \t\r\n \u00a0 ", std::nullopt},
           Case{"", std::nullopt},
           Case{"one\r\ntwo", "one"},
       }) {
    EXPECT_EQ(first_line_clipped(c.text), c.expected) << c.text;
  }
  // Characters, not bytes: 130 two-byte letters keep 120 letters.
  std::string umlauts;
  for (int n = 0; n < 130; ++n) umlauts += "ä";
  EXPECT_EQ(first_line_clipped(umlauts), umlauts.substr(0, 240));
}

TEST(HistorySummaryTest, Cases) {
  LookupResult word = testing::word_result("run", "  first\nsecond");
  word.word->general_meaning = "general";
  EXPECT_EQ(history_summary(word), "first");

  word.word->sense_in_context = " \n ";
  EXPECT_EQ(history_summary(word), "run") << "a blank sense goes to the headword, not the meaning";

  word.word->sense_in_context.reset();
  EXPECT_EQ(history_summary(word), "general");

  word.word->general_meaning.reset();
  word.word->headword = " " + std::string(150, 'h');
  EXPECT_EQ(history_summary(word), word.word->headword) << "the headword is kept whole";

  LookupResult sentence = testing::sentence_result("Text.\nMore", "\nÜbersetzung\nmehr");
  EXPECT_EQ(history_summary(sentence), "Übersetzung");
  sentence.sentence->translation = " ";
  EXPECT_EQ(history_summary(sentence), "Text.");
  sentence.sentence.reset();
  EXPECT_EQ(history_summary(sentence), "Text.");
  sentence.text = "  ";
  EXPECT_EQ(history_summary(sentence), "");
}

}  // namespace
}  // namespace quarn::store
