#include "lines.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarn::lookup {
namespace {

// Feeds the body in the given chunks and collects every line, as a reader
// that drains the buffer after each chunk does.
std::vector<std::string> lines_of(const std::vector<std::string>& chunks) {
  BodyLines lines;
  std::vector<std::string> out;
  for (const std::string& chunk : chunks) {
    lines.push(chunk);
    while (std::optional<std::string> line = lines.take_buffered_line()) out.push_back(*line);
  }
  if (std::optional<std::string> last = lines.finish()) out.push_back(*last);
  return out;
}

// Every way of cutting the body in two and in three gives the same lines.
void expect_same_lines_for_every_cut(const std::string& body,
                                     const std::vector<std::string>& expected) {
  ASSERT_EQ(lines_of({body}), expected);
  for (std::size_t first = 0; first <= body.size(); ++first) {
    for (std::size_t second = first; second <= body.size(); ++second) {
      std::vector<std::string> chunks = {body.substr(0, first), body.substr(first, second - first),
                                         body.substr(second)};
      ASSERT_EQ(lines_of(chunks), expected) << "cut at " << first << " and " << second;
    }
  }
}

TEST(BodyLines, LineEndsAndChunkBoundaries) {
  struct Case {
    std::string body;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"data: a\r\ndata: b", {"data: a", "data: b"}},
      {"one\ntwo\n", {"one", "two"}},
      {"last\r", {"last"}},
      {"\n\r\n\n", {"", "", ""}},
      {"lone\rreturn\n", {"lone\rreturn"}},
      {"two returns\r\r\n", {"two returns\r"}},
      {"", {}},
      {"caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87\n\xF0\x9F\x98\x80", {"café 中文", "😀"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    expect_same_lines_for_every_cut(c.body, c.lines);
  }
}

TEST(BodyLines, InvalidUtf8BecomesReplacementCharacter) {
  expect_same_lines_for_every_cut(
      "a\xFF"
      "b\n\xE4\xB8\n\xC3",
      {"a\uFFFDb", "\uFFFD", "\uFFFD"});
}

TEST(BodyLines, ManyLinesInOneLargeChunkArriveInOrder) {
  std::string body;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("data: " + std::to_string(i));
    body += expected.back() + "\r\n";
  }
  EXPECT_EQ(lines_of({body.substr(0, 12345), body.substr(12345)}), expected);
}

TEST(BodyLines, FinishedBodyGivesNothingMore) {
  BodyLines lines;
  lines.push("tail");
  EXPECT_EQ(lines.take_buffered_line(), std::nullopt);
  EXPECT_EQ(lines.finish(), "tail");
  EXPECT_TRUE(lines.finished());
  EXPECT_EQ(lines.take_buffered_line(), std::nullopt);
  EXPECT_EQ(lines.finish(), std::nullopt);
}

TEST(SseDataLine, PicksOutTheJsonObject) {
  struct Case {
    std::string line;
    std::optional<nlohmann::json> expected;
  };
  const Case cases[] = {
      {R"(data: {"type":"delta","t":"hi"})", nlohmann::json{{"type", "delta"}, {"t", "hi"}}},
      {"data:{}", nlohmann::json::object()},
      {"data: \t{\"a\":1}  ", nlohmann::json{{"a", 1}}},
      {"data: [DONE]", std::nullopt},
      {"data:   [DONE]  ", std::nullopt},
      {"data: [Done]", std::nullopt},
      {"data:    ", std::nullopt},
      {"data: [1,2]", std::nullopt},
      {"data: \"text\"", std::nullopt},
      {"data: {\"a\":1} trailing", std::nullopt},
      {"data: {\"a\":", std::nullopt},
      {"Data: {}", std::nullopt},
      {" data: {}", std::nullopt},
      {"event: message", std::nullopt},
      {": comment {}", std::nullopt},
      {"id: 7", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_sse_data_line(c.line), c.expected) << c.line;
  }
}

TEST(SseDataLine, NestingDeeperThan128LevelsIsRefused) {
  auto nested = [](int depth) {
    return "data: {\"a\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_sse_data_line(nested(128)).has_value());
  EXPECT_FALSE(parse_sse_data_line(nested(129)).has_value());
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_sse_data_line("data: {\"t\":\"" + std::string(300, '[') + "\"}").has_value());
}

}  // namespace
}  // namespace quarn::lookup
