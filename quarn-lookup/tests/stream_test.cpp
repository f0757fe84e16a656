#include "stream.hpp"

#include <gtest/gtest.h>

namespace quarn::lookup {
namespace {

std::vector<FieldValue> word_fields_in_pieces(const std::vector<std::string>& pieces) {
  WordStream stream;
  std::vector<FieldValue> out;
  for (const std::string& piece : pieces) {
    for (FieldValue& value : feed_word_stream(stream, piece)) out.push_back(value);
  }
  for (FieldValue& value : finish_word_answer(stream)) out.push_back(value);
  return out;
}

std::vector<FieldValue> word_fields(const std::string& answer) {
  return word_fields_in_pieces({answer});
}

TEST(WordStream, SameFieldsForEveryCutOfTheAnswer) {
  const std::string answer =
      "{\"field\":\"headword\",\"value\":\"bank\"}\r\n"
      "{\"field\":\"ipa\",\"value\":\"bæŋk\"}\n"
      "Some prose the model added\n"
      "{\"field\":\"senseInContext\",\"value\":\"河岸\"}\n"
      "{\"lemma\":\"bank\",\"pos\":\"noun\"}";
  const std::vector<FieldValue> expected = {
      {0, "bank"}, {2, "bæŋk"}, {4, "河岸"}, {1, "bank"}, {3, "noun"}};
  for (std::size_t first = 0; first <= answer.size(); ++first) {
    for (std::size_t second = first; second <= answer.size(); second += 7) {
      ASSERT_EQ(
          word_fields_in_pieces({answer.substr(0, first), answer.substr(first, second - first),
                                 answer.substr(second)}),
          expected)
          << first << " " << second;
    }
  }
}

TEST(WordStream, FieldIsGivenAsSoonAsItsLineEnds) {
  WordStream stream;
  EXPECT_TRUE(feed_word_stream(stream, "{\"field\":\"pos\",\"value\":\"verb\"}").empty());
  EXPECT_EQ(feed_word_stream(stream, "\n{\"field\""), (std::vector<FieldValue>{{3, "verb"}}));
  EXPECT_EQ(feed_word_stream(stream, ":\"lemma\",\"value\":\"run\"}\n"),
            (std::vector<FieldValue>{{1, "run"}}));
  EXPECT_TRUE(finish_word_answer(stream).empty());
}

TEST(WordStream, FieldLines) {
  struct Case {
    const char* name;
    std::string line;
    std::vector<FieldValue> values;
  };
  const Case cases[] = {
      {"preferred form", R"({"field":"pos","value":"noun"})", {{3, "noun"}}},
      {"blanks around", "  \t{\"field\":\"register\",\"value\":\"formal\"}  ", {{9, "formal"}}},
      {"capitalised key falls back to members", R"({"field":"Pos","value":"noun"})", {}},
      {"null value gives nothing, members ignored",
       R"({"field":"pos","value":null,"headword":"x"})",
       {}},
      {"missing value gives nothing", R"({"field":"ipa"})", {}},
      {"number value gives its text", R"({"field":"example","value":42})", {{7, "42"}}},
      {"real value gives its text", R"({"field":"example","value":1.5})", {{7, "1.5"}}},
      {"empty string is a value", R"({"field":"lemma","value":""})", {{1, ""}}},
      {"members in field order", R"({"lemma":"go","headword":"went"})", {{0, "went"}, {1, "go"}}},
      {"member values that are not text are skipped",
       R"({"ipa":true,"pos":["n"],"example":"e","lemma":null})",
       {{7, "e"}}},
      {"field not a string falls back to members", R"({"field":3,"pos":"adj"})", {{3, "adj"}}},
      {"prose", "The word means a river bank.", {}},
      {"code fence", "```json", {}},
      {"array", R"([{"field":"pos","value":"noun"}])", {}},
      {"broken JSON", R"({"field":"pos","value":"noun")", {}},
      {"text after the object", R"({"field":"pos","value":"noun"} extra)", {}},
  };
  for (const Case& c : cases) {
    WordStream stream;
    EXPECT_EQ(feed_word_stream(stream, c.line + "\n"), c.values) << c.name;
  }
}

TEST(WordStream, OneObjectFallback) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<FieldValue> values;
  };
  const Case cases[] = {
      {"fenced object over several lines",
       "```json\n{\n  \"headword\": \"bank\",\n  \"generalMeaning\": \"a money place\"\n}\n```\n",
       {{0, "bank"}, {5, "a money place"}}},
      {"bare object over several lines",
       "Here:\n{\"field\":\n\"pos\", \"value\": \"noun\"}\nBye",
       {{3, "noun"}}},
      {"fence without a line feed leaves nothing", "```{\"pos\":\"noun\"}", {}},
      {"braces in the wrong order", "} nothing {", {}},
      {"no object at all", "just prose", {}},
      {"object inside an array", R"([{"field":"pos","value":"noun"}])", {{3, "noun"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(word_fields(c.answer), c.values) << c.name;
  }
}

TEST(WordStream, FallbackIsNotUsedOnceALineGaveAField) {
  EXPECT_EQ(word_fields("{\"field\":\"pos\",\"value\":\"noun\"}\n{\n\"lemma\": \"x\"\n}"),
            (std::vector<FieldValue>{{3, "noun"}}));
  // A complete last line without a line feed is used, and then the fallback is not.
  EXPECT_EQ(word_fields("noise\n{\"field\":\"ipa\",\"value\":\"a\"}"),
            (std::vector<FieldValue>{{2, "a"}}));
}

struct Collected {
  std::string translation;
  std::vector<core::KeyTerm> terms;
  bool operator==(const Collected&) const = default;
};

void collect(std::vector<TranslationPiece> pieces, Collected& into) {
  for (TranslationPiece& piece : pieces) {
    if (auto* text = std::get_if<std::string>(&piece.value)) {
      EXPECT_FALSE(text->empty());
      into.translation += *text;
    } else {
      into.terms.push_back(std::get<core::KeyTerm>(piece.value));
    }
  }
}

Collected translation_in_pieces(const std::vector<std::string>& pieces) {
  TranslationStream stream;
  Collected out;
  for (const std::string& piece : pieces) collect(feed_translation_stream(stream, piece), out);
  collect(finish_translation_stream(stream), out);
  return out;
}

TEST(TranslationStream, SameResultForEveryCutOfTheAnswer) {
  const std::string answer =
      "银行在 <河> 边。<<\n<<TERMS>>\n{\"term\":\"bank\",\"meaning\":\"河岸\"}\r\n"
      "not json\n{\"term\":\"river\"}\n{\"term\":\"shore\",\"meaning\":\"\"}";
  const Collected expected = {"银行在 <河> 边。<<\n", {{"bank", "河岸"}, {"shore", ""}}};
  for (std::size_t first = 0; first <= answer.size(); ++first) {
    for (std::size_t second = first; second <= answer.size(); second += 5) {
      ASSERT_EQ(
          translation_in_pieces({answer.substr(0, first), answer.substr(first, second - first),
                                 answer.substr(second)}),
          expected)
          << first << " " << second;
    }
  }
}

TEST(TranslationStream, HoldsBackOnlyWhatCouldStartTheMarker) {
  struct Step {
    std::string piece;
    std::string given;  // translation text given at once
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string at_end;
  };
  const Case cases[] = {
      {"first four marker bytes held", {{"Hello <<TE", "Hello "}, {"RMS>>", ""}}, ""},
      {"one angle bracket held", {{"a <", "a "}, {"b", "<b"}}, ""},
      {"two angle brackets given at the end", {{"x <<", "x "}}, "<<"},
      {"marker start that goes astray", {{"1 <<TER", "1 "}, {"SE", "<<TERSE"}}, ""},
      {"angle bracket inside", {{"a<b", "a<b"}}, ""},
      {"eight bytes of the marker", {{"<<TERMS>", ""}, {" ok", "<<TERMS> ok"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TranslationStream stream;
    for (const Step& step : c.steps) {
      Collected given;
      collect(feed_translation_stream(stream, step.piece), given);
      EXPECT_EQ(given.translation, step.given) << step.piece;
    }
    Collected rest;
    collect(finish_translation_stream(stream), rest);
    EXPECT_EQ(rest.translation, c.at_end);
  }
}

TEST(TranslationStream, TermsAfterTheMarker) {
  TranslationStream stream;
  Collected first;
  collect(feed_translation_stream(stream, "Text<<TERMS>>{\"term\":\"a\",\"meaning\":\"b\"}\n{\"te"),
          first);
  EXPECT_EQ(first, (Collected{"Text", {{"a", "b"}}}));
  Collected second;
  collect(feed_translation_stream(stream, "rm\":\"c\",\"meaning\":\"<<TERMS>>\"}\n<<TERMS>>\n"),
          second);
  EXPECT_EQ(second, (Collected{"", {{"c", "<<TERMS>>"}}}));
  EXPECT_TRUE(stream.marker_seen);
}

TEST(LookupSinks, UpdatesCarryTheValuesAsStreamedAndTheEntryIsCleaned) {
  std::vector<LookupUpdate> sent;
  LookupUpdateSend send = [&](LookupUpdate update) { sent.push_back(std::move(update)); };

  WordStream words;
  core::WordEntry entry{"bank"};
  StreamSink word_sink = word_stream_sink(words, entry, send);
  word_sink({StreamEvent::Conversation{"c-1"}});
  word_sink({StreamEvent::Delta{"{\"field\":\"pos\",\"value\":\" noun \"}\n{\"field\":\"hea"}});
  word_sink({StreamEvent::Delta{"dword\",\"value\":\"  \"}\n"}});
  EXPECT_EQ(sent, (std::vector<LookupUpdate>{{LookupUpdate::Field{" noun ", 3}},
                                             {LookupUpdate::Field{"  ", 0}}}));
  EXPECT_EQ(entry.pos, "noun");
  EXPECT_EQ(entry.headword, "bank");

  sent.clear();
  TranslationStream translation;
  core::SentenceEntry sentence;
  StreamSink translation_sink = translation_stream_sink(translation, sentence, send);
  translation_sink({StreamEvent::Delta{" Hallo <<TERMS"}});
  translation_sink({StreamEvent::Conversation{"c-2"}});
  translation_sink({StreamEvent::Delta{">>\n{\"term\":\"hi\",\"meaning\":\"hallo\"}"}});
  send_translation_pieces(finish_translation_stream(translation), sentence, send);
  EXPECT_EQ(sent, (std::vector<LookupUpdate>{{LookupUpdate::TranslationDelta{" Hallo "}},
                                             {LookupUpdate::KeyTerm{"hi", "hallo"}}}));
  EXPECT_EQ(sentence, (core::SentenceEntry{" Hallo ", {{"hi", "hallo"}}}));
}

}  // namespace
}  // namespace quarn::lookup
