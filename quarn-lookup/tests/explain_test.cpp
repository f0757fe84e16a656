#include "explain.hpp"

#include <gtest/gtest.h>

#include "engine_fakes.hpp"
#include "quarn/lookup/lookup_engine.hpp"

namespace quarn::lookup {
namespace {

using testing::answer;
using testing::conversation;
using testing::delta;
using testing::failure;
using testing::field_line;
using testing::Reply;
using Lines = std::vector<std::string>;

const AnswerLanguages kExplainLanguages{"zh-Hans", "en"};
const std::string kContext = "I sat by the bank of the river.";

std::string describe(const ExplainUpdate& update) {
  return std::visit(
      [](const auto& message) -> std::string {
        using T = std::decay_t<decltype(message)>;
        if constexpr (std::is_same_v<T, ExplainUpdate::Requesting>) {
          return "Requesting";
        } else if constexpr (std::is_same_v<T, ExplainUpdate::Delta>) {
          return "Delta [" + message.text + "]";
        } else if constexpr (std::is_same_v<T, ExplainUpdate::Conversation>) {
          return "Conversation " + message.id;
        } else if constexpr (std::is_same_v<T, ExplainUpdate::Done>) {
          return "Done [" + message.explanation + "]";
        } else {
          return "Failed " + message.error.debug_form();
        }
      },
      update.value);
}

const std::string kEmpty = "Failed " + LookupError(LookupError::empty_response()).debug_form();

class ExplanationTest : public testing::EngineTest {
 protected:
  void SetUp() override { word_languages->know("bank", {"en"}); }

  // Looks the word up so that its answer is in the memory cache.
  void cache_lookup() {
    provider->queue(answer({field_line("headword", "bank"), field_line("senseInContext", "河岸")}));
    UpdateStream<LookupUpdate> stream =
        engine->start_lookup({"bank", kContext, std::nullopt}, kExplainLanguages);
    finish(stream);
  }

  static ExplainRequest asking(std::optional<std::string> question = std::nullopt,
                               bool regenerate = false) {
    return {"bank", "en", "zh-Hans", kContext, std::move(question), std::nullopt, regenerate};
  }

  Lines explain(ExplainRequest request) {
    UpdateStream<ExplainUpdate> stream = engine->start_explanation(std::move(request));
    Lines lines;
    for (const ExplainUpdate& update : finish(stream)) lines.push_back(describe(update));
    return lines;
  }

  // The answer a lookup of the cached word gets now.
  core::LookupResult looked_up() {
    UpdateStream<LookupUpdate> stream =
        engine->start_lookup({"bank", kContext, std::nullopt}, kExplainLanguages);
    std::vector<LookupUpdate> messages = finish(stream);
    return std::get<LookupUpdate::Done>(messages.back().value).result;
  }
};

TEST_F(ExplanationTest, FreshExplanationStreamsAndIsKeptWithTheCachedAnswer) {
  cache_lookup();
  provider->queue(answer({"  A bank is", " the land beside a river. \n"}));
  EXPECT_EQ(explain(asking()),
            (Lines{"Requesting", "Delta [  A bank is]", "Delta [ the land beside a river. \n]",
                   "Done [A bank is the land beside a river.]"}));
  EXPECT_EQ(explain(asking()), (Lines{"Done [A bank is the land beside a river.]"}));
  EXPECT_EQ(looked_up().explanation, "A bank is the land beside a river.");
  EXPECT_EQ(provider->explain_requests().size(), 1u);
}

TEST_F(ExplanationTest, RegenerateSkipsTheCacheAndReplacesTheExplanation) {
  cache_lookup();
  provider->queue(answer({"old"}));
  explain(asking());
  provider->queue(answer({"new"}));
  EXPECT_EQ(explain(asking(std::nullopt, true)),
            (Lines{"Requesting", "Delta [new]", "Done [new]"}));
  EXPECT_EQ(explain(asking()), (Lines{"Done [new]"}));
  ASSERT_EQ(provider->explain_requests().size(), 2u);
  EXPECT_TRUE(provider->explain_requests()[1].regenerate);
}

TEST_F(ExplanationTest, QuestionsBypassTheCachedExplanation) {
  cache_lookup();
  provider->queue(answer({"first"}));
  explain(asking("  \t "));  // a blank question is no question: written back
  EXPECT_EQ(explain(asking()), (Lines{"Done [first]"}));

  provider->queue(answer({"because"}));
  EXPECT_EQ(explain(asking(" why so? ")),
            (Lines{"Requesting", "Delta [because]", "Done [because]"}));
  EXPECT_EQ(explain(asking()), (Lines{"Done [first]"})) << "a question's answer is not cached";
  std::vector<ExplainRequest> sent = provider->explain_requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].question, std::nullopt);
  EXPECT_EQ(sent[1].question, " why so? ");
}

TEST_F(ExplanationTest, StoredExplanationReplacesTheMemoryEntry) {
  cache_lookup();
  core::LookupResult stored;
  stored.text = "bank";
  stored.word = core::WordEntry{.headword = "bank", .general_meaning = "stored meaning"};
  stored.explanation = "stored explanation";
  history->store("bank", kContext, "en", "zh-Hans", stored);
  EXPECT_EQ(explain(asking()), (Lines{"Done [stored explanation]"}));
  EXPECT_EQ(looked_up(), stored);
  EXPECT_TRUE(provider->explain_requests().empty());
}

TEST_F(ExplanationTest, StoredAnswerWithoutExplanationIsNotCached) {
  core::LookupResult stored;
  stored.text = "bank";
  stored.word = core::WordEntry{.headword = "bank", .general_meaning = "stored meaning"};
  history->store("bank", kContext, "en", "zh-Hans", stored);
  provider->queue(answer({"fresh"}));
  EXPECT_EQ(explain(asking()), (Lines{"Requesting", "Delta [fresh]", "Done [fresh]"}));
  EXPECT_EQ(history->reads(), 1u);
  looked_up();
  EXPECT_EQ(history->reads(), 2u) << "the stored answer did not join the memory cache";
}

TEST_F(ExplanationTest, StreamShapes) {
  struct Case {
    const char* name;
    Reply reply;
    Lines expected;
  };
  const Case cases[] = {
      {"only white space",
       answer({" ", "\n\t"}),
       {"Requesting", "Delta [ ]", "Delta [\n\t]", kEmpty}},
      {"conversation between pieces",
       Reply{{delta("one "), conversation("c-7"), delta("two")}, std::nullopt, {}},
       {"Requesting", "Delta [one ]", "Conversation c-7", "Delta [two]", "Done [one two]"}},
      {"empty piece is sent too",
       answer({"", "x"}),
       {"Requesting", "Delta []", "Delta [x]", "Done [x]"}},
      {"provider failure",
       failure(LookupError::server_busy(), {"partial"}),
       {"Requesting", "Delta [partial]",
        "Failed " + LookupError(LookupError::server_busy()).debug_form()}},
  };
  for (const Case& c : cases) {
    provider->queue(c.reply);
    EXPECT_EQ(explain(asking(std::nullopt, true)), c.expected) << c.name;
  }
}

TEST_F(ExplanationTest, CleansTextAndContextBeforeSending) {
  provider->queue(answer({"x"}));
  ExplainRequest request{"  \n", "en", "zh-Hans", " \n ", std::nullopt, "conv-1", false};
  explain(request);
  std::vector<ExplainRequest> sent = provider->explain_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "");
  EXPECT_EQ(sent[0].context, std::nullopt);
  EXPECT_EQ(sent[0].conversation_id, "conv-1");
}

TEST_F(ExplanationTest, AnswerEvictedWhileStreamingStillFinishes) {
  cache_lookup();
  Reply paused = answer({"one", "two"});
  paused.pause_before = 1;
  provider->queue(paused);
  UpdateStream<ExplainUpdate> stream = engine->start_explanation(asking());
  runtime.run_until_idle();
  engine->clear_cache();
  provider->open_gate();
  Lines lines;
  for (const ExplainUpdate& update : finish(stream)) lines.push_back(describe(update));
  EXPECT_EQ(lines, (Lines{"Requesting", "Delta [one]", "Delta [two]", "Done [onetwo]"}));
  // Nothing was put back into the cache: the same lookup asks the provider again.
  cache_lookup();
  EXPECT_EQ(provider->operations(), (Lines{"lookup_word", "explain", "lookup_word"}));
}

TEST_F(ExplanationTest, AbortSendsNothingMoreAndStoresNothing) {
  cache_lookup();
  Reply paused = answer({"one", "two"});
  paused.pause_before = 1;
  provider->queue(paused);
  UpdateStream<ExplainUpdate> stream = engine->start_explanation(asking());
  runtime.run_until_idle();
  EXPECT_EQ(drain(stream.updates).size(), 2u);  // Requesting, Delta
  stream.handle.abort();
  provider->open_gate();
  runtime.run_until_idle();
  EXPECT_TRUE(drain(stream.updates).empty());
  EXPECT_TRUE(stream.updates.is_closed());
  EXPECT_EQ(looked_up().explanation, std::nullopt);
}

TEST_F(ExplanationTest, DroppedReceiverStillWritesTheExplanationBack) {
  cache_lookup();
  Reply paused = answer({"one", "two"});
  paused.pause_before = 1;
  provider->queue(paused);
  {
    UpdateStream<ExplainUpdate> stream = engine->start_explanation(asking());
    runtime.run_until_idle();
  }
  provider->open_gate();
  runtime.run_until_idle();
  EXPECT_EQ(looked_up().explanation, "onetwo");
}

}  // namespace
}  // namespace quarn::lookup
