#include "segments.hpp"

#include <gtest/gtest.h>

namespace quarn::lookup {
namespace {

std::vector<Segment> parse_in_pieces(const std::vector<std::string>& pieces,
                                     std::optional<std::uint64_t> expected = std::nullopt) {
  SegmentParser parser(expected);
  std::vector<Segment> out;
  for (const std::string& piece : pieces) {
    for (Segment& segment : parse_segment_stream(parser, piece)) out.push_back(segment);
  }
  for (Segment& segment : finish_segment_stream(parser)) out.push_back(segment);
  return out;
}

TEST(SegmentRequestText, OneCleanLinePerSegment) {
  EXPECT_EQ(segment_request_text({"  Open\n the   file ", "Save\tas\u3000copy", ""}),
            "<<0>> Open the file\n<<1>> Save as copy\n<<2>> ");
  EXPECT_EQ(segment_request_text({}), "");
}

TEST(SegmentRequestText, SegmentTextCannotForgeAMarker) {
  const std::pair<std::string, std::string> cases[] = {
      {"a << b", "<<0>> a < < b"},
      {"x<<<3>> y", "<<0>> x< < <3>> y"},
      {"<<<<", "<<0>> < < < <"},
      {"<<TERMS>>", "<<0>> < <TERMS>>"},
  };
  for (const auto& [segment, line] : cases) {
    std::string request = segment_request_text({segment});
    EXPECT_EQ(request, line);
    EXPECT_EQ(request.find("<<", 2), std::string::npos) << request;
  }
}

TEST(SegmentStream, SameSegmentsForEveryCutOfTheAnswer) {
  const std::string answer = "<<0>> Öffnen \n<<1>> Speichern unter\n<<2>>Schließen";
  const std::vector<Segment> expected = {{0, "Öffnen"}, {1, "Speichern unter"}, {2, "Schließen"}};
  for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
    for (std::size_t second = cut; second <= answer.size(); ++second) {
      EXPECT_EQ(
          parse_in_pieces(
              {answer.substr(0, cut), answer.substr(cut, second - cut), answer.substr(second)}, 3),
          expected)
          << cut << " " << second;
    }
  }
}

TEST(SegmentStream, SegmentIsReportedAsSoonAsTheNextMarkerCompletes) {
  SegmentParser parser(2);
  EXPECT_TRUE(parse_segment_stream(parser, "<<0>> one <").empty());
  EXPECT_EQ(parse_segment_stream(parser, "<1>> two"), (std::vector<Segment>{{0, "one"}}));
  EXPECT_TRUE(parse_segment_stream(parser, " more").empty());
  EXPECT_EQ(finish_segment_stream(parser), (std::vector<Segment>{{1, "two more"}}));
  EXPECT_TRUE(finish_segment_stream(parser).empty());
}

TEST(SegmentStream, AnswerShapes) {
  struct Case {
    const char* name;
    std::string answer;
    std::optional<std::uint64_t> expected_count;
    std::vector<Segment> segments;
  };
  const Case cases[] = {
      {"preamble dropped once a marker is seen",
       "Sure, here:\n<<0>> a\n<<1>> b",
       2,
       {{0, "a"}, {1, "b"}}},
      {"unknown bracket pairs stay text", "<<0>> a <<>> b <<x1>> c", 1, {{0, "a <<>> b <<x1>> c"}}},
      {"end marker in any case stops the batch",
       "<<0>> a\n<<1>> b\n<<2>> c <<Terms>> {junk}\n<<3>> d",
       4,
       {{0, "a"}, {1, "b"}, {2, "c"}}},
      {"number too large for 64 bits ends the batch",
       "<<0>> a <<18446744073709551616>> b",
       2,
       {{0, "a"}}},
      {"largest 64-bit number is a marker",
       "<<18446744073709551615>> z",
       1,
       {{18446744073709551615ull, "z"}}},
      {"empty segment gives nothing", "<<0>>  \n<<1>> b", 2, {{1, "b"}}},
      {"lines instead of markers",
       "  Öffnen\r\n\nSpeichern\nSchließen\n",
       3,
       {{0, "Öffnen"}, {1, "Speichern"}, {2, "Schließen"}}},
      {"line count differs from the batch", "one\ntwo\nthree", 2, {}},
      {"lines without an expected count", "one\ntwo", std::nullopt, {}},
      {"lines before an end marker", "one\ntwo\n<<terms>>three", 2, {{0, "one"}, {1, "two"}}},
      {"repeated number is reported twice", "<<0>> a <<0>> b", 1, {{0, "a"}, {0, "b"}}},
      // A stray "<<" in a translation must not hide the next marker.
      {"stray opening before a marker", "<<0>> a << b\n<<1>> c", 2, {{0, "a << b"}, {1, "c"}}},
      {"several stray openings", "<<0>> x << y <<<< z<<1>> w", 2, {{0, "x << y <<<< z"}, {1, "w"}}},
      {"stray opening before an end marker", "<<0>> a << b <<terms>> c", 1, {{0, "a << b"}}},
      {"stray opening and unknown pair", "<<0>> a << b <<x>> c", 1, {{0, "a << b <<x>> c"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_in_pieces({c.answer}, c.expected_count), c.segments) << c.name;
  }
}

TEST(SegmentStream, StrayOpeningsGiveTheSameSegmentsForEveryCut) {
  const std::string answer = "<<0>> a << b <\n<<1>> c >> << d<<2>> e";
  const std::vector<Segment> expected = {{0, "a << b <"}, {1, "c >> << d"}, {2, "e"}};
  for (std::size_t cut = 0; cut <= answer.size(); ++cut) {
    EXPECT_EQ(parse_in_pieces({answer.substr(0, cut), answer.substr(cut)}, 3), expected) << cut;
  }
}

TEST(SegmentStream, AnAnswerThatNeverClosesItsSegmentEndsAtTheLimit) {
  SegmentParser parser(2);
  EXPECT_EQ(parse_segment_stream(parser, "<<0>> a\n<<1>> "), (std::vector<Segment>{{0, "a"}}));
  const std::string chunk(64 * 1024, 'x');
  std::size_t sent = 0;
  while (!parser.stopped && sent <= 2 * kMaxSegmentBuffer) {
    EXPECT_TRUE(parse_segment_stream(parser, chunk).empty());
    sent += chunk.size();
  }
  EXPECT_TRUE(parser.stopped);
  EXPECT_LE(parser.buffer.size(), kMaxSegmentBuffer);
  EXPECT_TRUE(finish_segment_stream(parser).empty()) << "the cut segment is not reported";
  // The same for text that never reaches a marker, and an unclosed "<<".
  for (const std::string& opening : {std::string("preamble "), std::string("<<0>> <<")}) {
    SegmentParser unmarked(1);
    parse_segment_stream(unmarked, opening);
    for (std::size_t i = 0; i <= kMaxSegmentBuffer / chunk.size(); ++i) {
      parse_segment_stream(unmarked, chunk);
    }
    EXPECT_TRUE(unmarked.stopped) << opening;
  }
}

TEST(SegmentStream, NothingIsParsedAfterTheEnd) {
  SegmentParser parser(1);
  EXPECT_EQ(parse_segment_stream(parser, "<<0>> a <<TERMS>>"), (std::vector<Segment>{{0, "a"}}));
  EXPECT_TRUE(parser.stopped);
  EXPECT_TRUE(parse_segment_stream(parser, "<<1>> b <<2>>").empty());
  EXPECT_TRUE(finish_segment_stream(parser).empty());
}

}  // namespace
}  // namespace quarn::lookup
