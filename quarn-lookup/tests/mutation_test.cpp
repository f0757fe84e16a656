// Properties of the streamed-answer readers on seeded mutations of valid
// answers: every cut of the stream reads alike, and the in-place event
// reader agrees with the strict JSON reader on every input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_text.hpp"
#include "lines.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/testing/mutate.hpp"
#include "segments.hpp"
#include "stream.hpp"

namespace quarn::lookup {
namespace {

using quarn::testing::for_each_mutation;
using quarn::testing::Mutator;

constexpr std::size_t kIterations = 3000;

// The text in pieces cut at a few random places.
std::vector<std::string> random_pieces(std::string_view text, Mutator& random) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t size = 1 + random.below(std::min<std::size_t>(text.size() - at, 40));
    pieces.emplace_back(text.substr(at, size));
    at += size;
  }
  return pieces;
}

TEST(Mutations, EventReaderAgreesWithTheStrictReader) {
  const std::vector<std::string> samples = {
      R"({"type":"delta","t":"hi \u00e9 \ud83d\ude00"})",
      R"({"type":"done","conversationId":"c1","usage":{"n":[1,2]}})",
      R"({"event":"message","answer":"猫","conversation_id":"x","n":1e3})",
      R"({"type":"error","code":"rate_limited","message":"slow","t":-0.5})",
  };
  for_each_mutation(samples, kIterations, 29, [](std::string_view text) {
    EventObject object;
    const bool read = object.read(text);
    auto strict = json::parse(text);
    const bool strict_object = strict.has_value() && strict->is_object();
    EXPECT_EQ(read, strict_object) << text;
    if (read && strict_object) {
      const nlohmann::json converted = json::to_nlohmann(*strict);
      for (std::string_view key : {"type", "t", "event", "answer", "code"}) {
        EXPECT_EQ(object.string_member(key), string_member(converted, key)) << text << " " << key;
      }
    }
    return !::testing::Test::HasFailure();
  });
}

TEST(Mutations, SegmentsAreTheSameForEveryCutOfTheAnswer) {
  const std::vector<std::string> samples = {
      "<<0>> Öffnen\n<<1>> Speichern unter\n<<2>>Schließen",
      "Sure:\n<<0>> a << b\n<<1>> c >> d <<TERMS>> junk",
      "one\ntwo\nthree\n",
      "<<0>> x <<<1>> y <<18446744073709551616>> z",
  };
  Mutator random(31);
  for_each_mutation(samples, kIterations, 37, [&](std::string_view answer) {
    auto parse = [](const std::vector<std::string>& pieces) {
      SegmentParser parser(3);
      std::vector<Segment> out;
      for (const std::string& piece : pieces) {
        for (Segment& segment : parse_segment_stream(parser, piece)) out.push_back(segment);
      }
      for (Segment& segment : finish_segment_stream(parser)) out.push_back(segment);
      return out;
    };
    EXPECT_EQ(parse(random_pieces(answer, random)), parse({std::string(answer)})) << answer;
    const std::string request = segment_request_text({std::string(answer)});
    EXPECT_EQ(request.find("<<", 2), std::string::npos) << answer;
    return !::testing::Test::HasFailure();
  });
}

TEST(Mutations, WordAndTranslationStreamsAreTheSameForEveryCut) {
  const std::vector<std::string> samples = {
      "{\"field\":\"headword\",\"value\":\"bank\"}\n{\"field\":\"pos\",\"value\":\"noun\"}\n",
      "{\"headword\":\"ran\",\"lemma\":\"run\"}",
      "Der Hund schläft.\n<<TERMS>>\n{\"term\":\"Hund\",\"meaning\":\"dog\"}\n{\"term\":\"x\"}",
  };
  Mutator random(41);
  for_each_mutation(samples, kIterations, 43, [&](std::string_view answer) {
    auto words = [](const std::vector<std::string>& pieces) {
      WordStream stream;
      std::vector<FieldValue> out;
      for (const std::string& piece : pieces) {
        for (FieldValue& value : feed_word_stream(stream, piece)) out.push_back(value);
      }
      for (FieldValue& value : finish_word_answer(stream)) out.push_back(value);
      return out;
    };
    auto translation = [](const std::vector<std::string>& pieces) {
      TranslationStream stream;
      std::string text;
      std::vector<core::KeyTerm> terms;
      auto take = [&](std::vector<TranslationPiece> got) {
        for (TranslationPiece& piece : got) {
          if (auto* part = std::get_if<std::string>(&piece.value)) text += *part;
          if (auto* term = std::get_if<core::KeyTerm>(&piece.value)) terms.push_back(*term);
        }
      };
      for (const std::string& piece : pieces) take(feed_translation_stream(stream, piece));
      take(finish_translation_stream(stream));
      return std::pair(text, terms);
    };
    const std::vector<std::string> pieces = random_pieces(answer, random);
    const std::vector<std::string> whole = {std::string(answer)};
    EXPECT_EQ(words(pieces), words(whole)) << answer;
    EXPECT_EQ(translation(pieces), translation(whole)) << answer;
    return !::testing::Test::HasFailure();
  });
}

TEST(Mutations, BodyLinesAreTheSameForEveryChunking) {
  const std::vector<std::string> samples = {"data: {\"t\":1}\r\n\r\ndata: [DONE]\n", "a\nb\r\nc",
                                            "\xE4\xB8\n\xC3"};
  Mutator random(47);
  for_each_mutation(samples, kIterations, 53, [&](std::string_view body) {
    auto lines = [](const std::vector<std::string>& chunks) {
      BodyLines reader;
      std::vector<std::string> out;
      for (const std::string& chunk : chunks) {
        reader.push(chunk);
        while (auto line = reader.take_buffered_line()) out.push_back(*line);
      }
      if (auto last = reader.finish()) out.push_back(*last);
      return out;
    };
    EXPECT_EQ(lines(random_pieces(body, random)), lines({std::string(body)})) << body;
    return !::testing::Test::HasFailure();
  });
}

}  // namespace
}  // namespace quarn::lookup
