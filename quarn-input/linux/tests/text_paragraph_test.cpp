#include "text_paragraph.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarn/base/utf8.hpp"

namespace quarn::input::linux_backend {
namespace {

// A provider holding `text`, whose answers can be spoiled.
struct Provider {
  std::u32string text{};
  std::optional<std::int32_t> count_answer{};  // instead of the true count
  std::optional<std::string> piece_answer{};   // instead of every piece
  bool silent = false;                         // no answers at all
  std::vector<std::pair<std::int32_t, std::int32_t>> asked{};

  TextReader reader() {
    return {
        .character_count = [this]() -> std::optional<std::int32_t> {
          if (silent) return std::nullopt;
          return count_answer.value_or(static_cast<std::int32_t>(text.size()));
        },
        .text_between = [this](std::int32_t from, std::int32_t to) -> std::optional<std::string> {
          asked.emplace_back(from, to);
          if (silent) return std::nullopt;
          if (piece_answer) return piece_answer;
          std::string piece;
          for (std::int32_t i = from; i < to && i < std::int32_t(text.size()); ++i) {
            text::append_utf8(piece, text[i]);
          }
          return piece;
        },
    };
  }
};

TEST(ParagraphAround, IsTheTextBetweenTheLineFeedsAroundTheRange) {
  const std::u32string text = U"Title\nSnow covered the quiet village. Lanterns glowed.\nEnd";
  struct Case {
    const char* name;
    CharacterSpan range;
    CharacterSpan paragraph;
  };
  for (const Case& c : {
           Case{"a word inside the middle line", {38, 47}, {6, 55}},
           Case{"the first word of the text", {0, 5}, {0, 6}},
           Case{"a word of the last line, which no line feed ends", {55, 58}, {55, 58}},
           Case{"a point range on the line feed", {54, 54}, {6, 55}},
       }) {
    SCOPED_TRACE(c.name);
    Provider provider{.text = text};
    auto paragraph = paragraph_around(provider.reader(), c.range);
    ASSERT_TRUE(paragraph.has_value());
    EXPECT_EQ(*paragraph, c.paragraph);
  }
}

TEST(ParagraphAround, FarLineFeedsAreLookedForPieceByPieceWithinTheSearch) {
  std::u32string text(40000, U'a');
  text[100] = U'\n';
  text[39000] = U'\n';
  Provider provider{.text = text};
  auto paragraph = paragraph_around(provider.reader(), {20000, 20004});
  ASSERT_TRUE(paragraph.has_value());
  // 16384 characters each way at most: neither line feed is that close.
  EXPECT_EQ(*paragraph, (CharacterSpan{20000 - 16384, 20003 + 16384}));
  for (const auto& [from, to] : provider.asked) EXPECT_LE(to - from, 2048);
}

TEST(ParagraphAround, AnswersThatContradictTheRangeOrNoAnswersGiveNoParagraph) {
  const std::u32string text = U"The lighthouse keeper watched the northern horizon every night.";
  struct Case {
    const char* name;
    Provider provider;
    TextAnswer failure;
  };
  std::vector<Case> cases = {
      // A count whose reply came too late reads 0 (libatspi drops the
      // error); a paragraph taken as ending there read "The lighthouse keeper".
      {"no characters where the word was just read", Provider{.text = text, .count_answer = 0},
       TextAnswer::Contradicted},
      {"fewer characters than the word ends at", Provider{.text = text, .count_answer = 20},
       TextAnswer::Contradicted},
      {"no text for characters the count holds", Provider{.text = text, .piece_answer = ""},
       TextAnswer::Contradicted},
      {"no answer at all", Provider{.text = text, .silent = true}, TextAnswer::Missing},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto paragraph = paragraph_around(c.provider.reader(), {15, 22});  // "keeper "
    ASSERT_FALSE(paragraph.has_value());
    EXPECT_EQ(paragraph.error(), c.failure);
  }
}

}  // namespace
}  // namespace quarn::input::linux_backend
