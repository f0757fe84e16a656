#include "page.hpp"

#include <gtest/gtest.h>

#include "engine_fakes.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/lookup/lookup_engine.hpp"

namespace quarn::lookup {
namespace {

using testing::answer;
using testing::failure;
using testing::Reply;
using Lines = std::vector<std::string>;

std::string describe(const PageUpdate& update) {
  return std::visit(
      [](const auto& message) -> std::string {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, PageUpdate::Started>) {
          return "Started " + message.source_language + " " + message.target_language + " " +
                 std::to_string(message.blocks);
        } else if constexpr (std::is_same_v<T, PageUpdate::BlockTranslated>) {
          return "Block " + std::to_string(message.index) + " " + message.text;
        } else if constexpr (std::is_same_v<T, PageUpdate::Finished>) {
          return "Finished " + std::to_string(message.translated) + " " +
                 std::to_string(message.left_over);
        } else {
          return "Failed " + message.error.debug_form();
        }
      },
      update.value);
}

std::string english(std::size_t characters) {
  std::string text;
  while (text.size() < characters) text += "The quick brown fox jumps over the lazy dog. ";
  return text.substr(0, characters - 1) + "x";
}

const std::string kEmptyAnswer =
    "Failed " + LookupError(LookupError::empty_response()).debug_form();

TEST(TruncateCharsTest, KeepsRoomForTheMarker) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::size_t expected_chars;
  };
  const Case cases[] = {
      {std::string(3100, 'a'), 3000, 2994},
      {std::string(2994, 'a'), 3000, 2994},
      {std::string(2995, 'a'), 3000, 2994},
      {"short", 3000, 5},
      {"\u00e9\u00e9\u00e9\u00e9", 8, 2},
      {"abc", 5, 0},
      {"", 3000, 0},
  };
  for (const Case& c : cases) {
    std::string cut = truncate_chars(c.text, c.limit);
    EXPECT_EQ(text::count_scalars(cut), c.expected_chars) << c.text.substr(0, 10) << " " << c.limit;
    EXPECT_TRUE(c.text.starts_with(cut));
    EXPECT_TRUE(text::is_valid_utf8(cut));
  }
}

TEST(BatchSegmentsTest, GroupsWithinTheLimitCountingMarkers) {
  using Batches = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(batch_segments({}, 3000), Batches{});
  EXPECT_EQ(batch_segments(std::vector<std::string>(12, std::string(300, 'a')), 3000),
            (Batches{{0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11}}));
  EXPECT_EQ(batch_segments(std::vector<std::string>(8, std::string(2994, 'a')), 3000).size(), 8u);
  // Ten one-character texts cost 10 * 7; the eleventh has a two-digit marker (8).
  EXPECT_EQ(batch_segments(std::vector<std::string>(11, "a"), 78),
            (Batches{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}));
  EXPECT_EQ(batch_segments(std::vector<std::string>(11, "a"), 77),
            (Batches{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {10}}));
  // A text longer than the limit still gets a batch of its own.
  EXPECT_EQ(batch_segments({"a", std::string(50, 'b'), "c"}, 20), (Batches{{0}, {1}, {2}}));
}

TEST(ChoosePageKindTest, LabelsAgainstProse) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    PageKind kind;
  };
  const Case cases[] = {
      {"no texts", {}, PageKind::Prose},
      {"menu labels", {"File", "Edit", "View"}, PageKind::Label},
      {"labels and a longer sentence", {"File", "Edit", "View", "Save it now."}, PageKind::Prose},
      {"48 characters without a mark", {std::string(48, 'a')}, PageKind::Label},
      {"49 characters", {std::string(49, 'a')}, PageKind::Prose},
      {"ideographic full stop", {"好。"}, PageKind::Prose},
      {"a tie", {"abcd", "ab."}, PageKind::Label},
      {"an exact tie", {"abc", "ab."}, PageKind::Prose},
  };
  for (const Case& c : cases) EXPECT_EQ(choose_page_kind(c.texts), c.kind) << c.name;
}

class PageTranslationTest : public testing::EngineTest {
 protected:
  Lines translate(std::vector<std::string> blocks, AnswerLanguages languages = {"zh-Hans", "en"}) {
    UpdateStream<PageUpdate> stream =
        engine->start_page_translation(std::move(blocks), std::move(languages));
    Lines lines;
    for (const PageUpdate& update : finish(stream)) lines.push_back(describe(update));
    return lines;
  }
};

TEST_F(PageTranslationTest, NothingToTranslate) {
  EXPECT_EQ(translate({}), (Lines{"Started en zh-Hans 0", "Finished 0 0"}));

  Lines no_letters = translate({"12:45", "-- 3 --"});
  ASSERT_EQ(no_letters.size(), 2u);
  EXPECT_TRUE(no_letters[0].ends_with(" 0")) << no_letters[0];
  EXPECT_EQ(no_letters[1], "Finished 0 0");

  // A Chinese page goes to the second language, which is Chinese too.
  EXPECT_EQ(translate({"这是一个用中文写的很长的句子。", "我们今天去公园散步吧。"},
                      {"zh-Hans", "zh-Hant"}),
            (Lines{"Started zh-Hans zh-Hant 0", "Finished 0 0"}));
  EXPECT_TRUE(provider->page_requests().empty());
}

TEST_F(PageTranslationTest, TranslatesTheSelectedBlocksByTheirIndexes) {
  provider->queue(answer({"<<0>> 文件菜单\n<<1", ">> 打开这个文件\n"}));
  std::vector<std::string> blocks = {"Open the file menu to see more options.", "12345",
                                     "  Please open\nthis file   now. ",
                                     "这是一个用中文写的很长的句子。"};
  EXPECT_EQ(translate(blocks, {"en", "zh-Hans"}), (Lines{"Started en zh-Hans 2", "Block 0 文件菜单",
                                                         "Block 2 打开这个文件", "Finished 2 0"}));
  std::vector<PageRequest> sent = provider->page_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].segments,
            (Lines{"Open the file menu to see more options.", "Please open this file now."}));
  EXPECT_EQ(sent[0].source_language, "en");
  EXPECT_EQ(sent[0].target_language, "zh-Hans");
  EXPECT_EQ(sent[0].page_kind, PageKind::Prose);
}

// The blocks' language is detected leaning towards the languages the user
// reads, as a lookup's is: "dollar sign" is English to a reader of English.
TEST_F(PageTranslationTest, DetectsTheBlocksWithTheUsersLanguages) {
  provider->queue(answer({"<<0>> 美元符号\n"}));
  provider->queue(answer({"<<0>> 美元符号\n"}));
  const Lines read = translate({"dollar sign"}, {"zh-Hans", "zh-Hant", {"en"}});
  ASSERT_FALSE(read.empty());
  EXPECT_EQ(read.front(), "Started en zh-Hans 1");
  const Lines unread = translate({"dollar sign"}, {"zh-Hans", "zh-Hant"});
  ASSERT_FALSE(unread.empty());
  EXPECT_NE(unread.front(), "Started en zh-Hans 1");
}

TEST_F(PageTranslationTest, SendsAtMostFourBatchesAndCountsTheRest) {
  provider->queue(answer({"<<0>> 译文"}));
  std::vector<std::string> blocks(8, english(3100));
  EXPECT_EQ(translate(blocks), (Lines{"Started en zh-Hans 8", "Block 0 译文", "Block 1 译文",
                                      "Block 2 译文", "Block 3 译文", "Finished 4 4"}));
  std::vector<PageRequest> sent = provider->page_requests();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(text::count_scalars(sent[0].segments.at(0)), 2994u);
}

TEST_F(PageTranslationTest, UnreportableAnswersFail) {
  const std::vector<std::string> three = {"Open the file menu now.", "Close the window please.",
                                          "Save your work before leaving."};
  struct Case {
    const char* name;
    Reply reply;
    Lines tail;
  };
  const Case cases[] = {
      {"lines matching the segment count",
       answer({"一\n二\n三\n"}),
       {"Block 0 一", "Block 1 二", "Block 2 三", "Finished 3 0"}},
      {"fewer lines than segments", answer({"一\n二\n"}), {kEmptyAnswer}},
      {"only an out-of-range number", answer({"<<5>> 五\n"}), {kEmptyAnswer}},
      {"an out-of-range number is dropped",
       answer({"<<5>> 五\n<<1>> 二\n"}),
       {"Block 1 二", "Finished 1 0"}},
      {"a repeated number counts once and keeps its first text",
       answer({"<<1>> 二\n<<1>> 贰\n<<1>> 两\n"}),
       {"Block 1 二", "Finished 1 0"}},
      {"provider failure",
       failure(LookupError::too_long()),
       {"Failed " + LookupError(LookupError::too_long()).debug_form()}},
  };
  for (const Case& c : cases) {
    provider->queue(c.reply);
    Lines lines = translate(three);
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines[0], "Started en zh-Hans 3") << c.name;
    EXPECT_EQ(Lines(lines.begin() + 1, lines.end()), c.tail) << c.name;
  }
}

TEST_F(PageTranslationTest, FailureOfALaterBatchKeepsEarlierBlocks) {
  provider->queue(answer({"<<0>> 一"}));
  provider->queue(failure(LookupError::network("reset")));
  std::vector<std::string> blocks(3, english(2000));
  EXPECT_EQ(translate(blocks),
            (Lines{"Started en zh-Hans 3", "Block 0 一",
                   "Failed " + LookupError(LookupError::network("reset")).debug_form()}));
  EXPECT_EQ(provider->page_requests().size(), 2u);
}

TEST_F(PageTranslationTest, AbortStopsBetweenSegments) {
  Reply paused = answer({"<<0>> 一\n<<1>> ", "二\n"});
  paused.pause_before = 1;
  provider->queue(paused);
  UpdateStream<PageUpdate> stream = engine->start_page_translation(
      {"Open the file menu now.", "Close the window please."}, {"zh-Hans", "en"});
  runtime.run_until_idle();
  Lines lines;
  for (const PageUpdate& update : drain(stream.updates)) lines.push_back(describe(update));
  EXPECT_EQ(lines, (Lines{"Started en zh-Hans 2", "Block 0 一"}));
  stream.handle.abort();
  provider->open_gate();
  runtime.run_until_idle();
  EXPECT_TRUE(drain(stream.updates).empty());
  EXPECT_TRUE(stream.updates.is_closed());
}

}  // namespace
}  // namespace quarn::lookup
