#include "quarn/core/json_forms.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace quarn::core {
namespace {

// A word answer with a sense in context.
LookupResult word_result(std::string text, std::string sense = "a meaning") {
  LookupResult result;
  result.text = text;
  result.kind = LookupKind::word;
  result.source_language = "en";
  result.target_language = "de";
  result.word = WordEntry{};
  result.word->headword = std::move(text);
  result.word->sense_in_context = std::move(sense);
  result.provider = "Quarn";
  result.created_at = 1'700'000'000'000;
  return result;
}

// A sentence answer with a translation and no key terms.
LookupResult sentence_result(std::string text, std::string translation) {
  LookupResult result;
  result.text = std::move(text);
  result.kind = LookupKind::sentence;
  result.source_language = "en";
  result.target_language = "de";
  result.sentence = SentenceEntry{std::move(translation), {}};
  result.provider = "Quarn";
  result.created_at = 5;
  return result;
}

LookupResult full_result() {
  LookupResult result = word_result("run", "to move \"fast\"\\");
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

  LookupResult bare = sentence_result("Hi.", "Hallo.");
  EXPECT_EQ(
      lookup_result_to_json(bare),
      R"({"text":"Hi.","kind":"sentence","sourceLanguage":"en","targetLanguage":"de",)"
      R"("contextSentence":null,"word":null,"sentence":{"translation":"Hallo.","keyTerms":[]},)"
      R"("provider":"Quarn","createdAt":5,"explanation":null})");
  bare.sentence.reset();
  EXPECT_NE(lookup_result_to_json(bare).find(R"("word":null,"sentence":null)"), std::string::npos);
}

TEST(StoredAnswerTextTest, ReadsBackWhatItWrites) {
  LookupResult sentence = sentence_result("Hi.", "Hallo.");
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
  const std::string good = lookup_result_to_json(word_result("run"));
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

}  // namespace
}  // namespace quarn::core
