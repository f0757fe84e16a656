// The stored answer text, the summary and the usability rule.

#include <gtest/gtest.h>

#include "history_rows.hpp"
#include "quarn/store/history.hpp"
#include "support/results.hpp"

namespace quarn::store {
namespace {

using core::LookupKind;
using core::LookupResult;

LookupResult full_result() {
  LookupResult result = testing::word_result("run", "to move \"fast\"\\");
  result.context_sentence = "I run.\n\t\x01/é";
  result.word->lemma = "run";
  result.word->register_ = "informal";
  result.created_at = -42;
  result.explanation = "because";
  return result;
}

TEST(StoredAnswerTextTest, WritesTheTenKeysInOrderWithNulls) {
  EXPECT_EQ(lookup_result_to_json(full_result()),
            R"({"text":"run","kind":"word","sourceLanguage":"en","targetLanguage":"de",)"
            R"("contextSentence":"I run.\n\t\u0001/é","word":{"headword":"run","lemma":"run",)"
            R"("ipa":null,"pos":null,"senseInContext":"to move \"fast\"\\","generalMeaning":null,)"
            R"("contextTranslation":null,"example":null,"exampleTranslation":null,)"
            R"("register":"informal"},"sentence":null,"provider":"Quarn","createdAt":-42,)"
            R"("explanation":"because"})");

  LookupResult bare = testing::sentence_result("Hi.", "Hallo.");
  EXPECT_EQ(
      lookup_result_to_json(bare),
      R"({"text":"Hi.","kind":"sentence","sourceLanguage":"en","targetLanguage":"de",)"
      R"("contextSentence":null,"word":null,"sentence":{"translation":"Hallo.","keyTerms":[]},)"
      R"("provider":"Quarn","createdAt":5,"explanation":null})");
  bare.sentence.reset();
  EXPECT_NE(lookup_result_to_json(bare).find(R"("word":null,"sentence":null)"), std::string::npos);
}

TEST(StoredAnswerTextTest, ReadsBackWhatItWrites) {
  LookupResult sentence = testing::sentence_result("Hi.", "Hallo.");
  sentence.sentence->key_terms = {{"hi", "hallo"}, {"x", "y"}};
  for (const LookupResult& result : {full_result(), sentence}) {
    EXPECT_EQ(lookup_result_from_json(lookup_result_to_json(result)), result);
  }
}

TEST(StoredAnswerTextTest, AcceptsOtherOrdersUnknownKeysAndMissingOptionals) {
  auto read = lookup_result_from_json(
      " \r\n{\"createdAt\":1,\"provider\":\"Dify\",\"extra\":[1,{\"a\":2}],\"extra\":0,"
      "\"targetLanguage\":\"de\",\"sourceLanguage\":\"en\",\"kind\":\"phrase\",\"text\":\"t\","
      "\"word\":{\"headword\":\"h\",\"generalMeaning\":\"\",\"unknown\":true}}\t ");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->kind, LookupKind::phrase);
  EXPECT_EQ(read->context_sentence, std::nullopt);
  EXPECT_EQ(read->word->general_meaning, "");
  EXPECT_EQ(read->word->sense_in_context, std::nullopt);
  EXPECT_EQ(read->sentence, std::nullopt);
  EXPECT_EQ(read->explanation, std::nullopt);
}

TEST(StoredAnswerTextTest, RefusesUnreadableTexts) {
  const std::string good = lookup_result_to_json(testing::word_result("run"));
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  for (const std::string& text : {
           std::string("not json"),
           std::string("[]"),
           good + " x",
           good + good,
           replaced("\"kind\":\"word\"", "\"kind\":\"Word\""),
           replaced("\"kind\":\"word\"", "\"kind\":{\"word\":null}"),
           replaced(",\"provider\":\"Quarn\"", ""),
           replaced("\"text\":\"run\"", "\"text\":\"run\",\"text\":\"run\""),
           replaced("\"headword\":\"run\"", "\"headword\":\"run\",\"ipa\":null,\"ipa\":null"),
           replaced("\"headword\":\"run\",", ""),
           replaced("\"createdAt\":1700000000000", "\"createdAt\":1.5"),
           replaced("\"createdAt\":1700000000000", "\"createdAt\":9223372036854775808"),
           replaced("\"contextSentence\":null", "\"contextSentence\":3"),
           replaced("\"sentence\":null", "\"sentence\":{\"translation\":\"x\"}"),
           replaced("\"sentence\":null",
                    "\"sentence\":{\"translation\":\"x\",\"keyTerms\":[{\"term\":\"a\"}]}"),
       }) {
    EXPECT_EQ(lookup_result_from_json(text), std::nullopt) << text;
  }
}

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
