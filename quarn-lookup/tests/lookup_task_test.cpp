#include "quarn/lookup/lookup_engine.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine_fakes.hpp"
#include "lookup_task.hpp"

namespace quarn::lookup {
namespace {

using testing::answer;
using testing::describe;
using testing::failure;
using testing::field_line;
using testing::kTestStartMillis;
using testing::Reply;
using Lines = std::vector<std::string>;

const AnswerLanguages kChineseFirst{"zh-Hans", "en"};

LookupRequest request(std::string text, std::optional<std::string> context = std::nullopt,
                      std::optional<std::string> target = std::nullopt) {
  return {std::move(text), std::move(context), std::move(target)};
}

const LookupUpdate::Done* done_of(const std::vector<LookupUpdate>& messages) {
  if (messages.empty()) return nullptr;
  return std::get_if<LookupUpdate::Done>(&messages.back().value);
}

// Four pieces: one line each, the last one without its line feed.
Reply bank_answer() {
  return answer({field_line("headword", "bank"), field_line("pos", "noun"),
                 field_line("senseInContext", "河岸"),
                 "{\"field\":\"generalMeaning\",\"value\":\"银行\"}"});
}

class LookupTaskTest : public testing::EngineTest {
 protected:
  void SetUp() override { word_languages->know("bank", {"en"}); }

  std::vector<LookupUpdate> lookup(LookupRequest asked, AnswerLanguages languages = kChineseFirst) {
    UpdateStream<LookupUpdate> stream = engine->start_lookup(std::move(asked), languages);
    return finish(stream);
  }
};

TEST_F(LookupTaskTest, FreshWordAnswerStreamsItsFieldsAndIsAssembled) {
  provider->queue(answer({field_line("headword", "bank") + "{\"field\":\"pos\",\"val",
                          "ue\":\"noun\"}\n" + field_line("senseInContext", "河岸"),
                          "{\"field\":\"generalMeaning\",\"value\":\"银行\"}"}));
  std::vector<LookupUpdate> messages =
      lookup(request("  bank \n", "I sat by the\nbank of the river."));

  EXPECT_EQ(describe(messages), (Lines{"Started en zh-Hans word", "Requesting", "Field 0 bank",
                                       "Field 3 noun", "Field 4 河岸", "Field 5 银行", "Done"}));
  const LookupUpdate::Done* done = done_of(messages);
  ASSERT_NE(done, nullptr);
  const core::LookupResult& result = done->result;
  EXPECT_EQ(result.text, "bank");
  EXPECT_EQ(result.kind, core::LookupKind::word);
  EXPECT_EQ(result.context_sentence, "I sat by the bank of the river.");
  EXPECT_EQ(result.provider, "Quarn");
  EXPECT_EQ(result.created_at, kTestStartMillis);
  EXPECT_FALSE(result.sentence);
  EXPECT_FALSE(result.explanation);
  ASSERT_TRUE(result.word);
  EXPECT_EQ(result.word->headword, "bank");
  EXPECT_EQ(result.word->pos, "noun");
  EXPECT_EQ(result.word->sense_in_context, "河岸");
  EXPECT_EQ(result.word->general_meaning, "银行");

  std::vector<WordRequest> sent = provider->word_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].text, "bank");
  EXPECT_EQ(sent[0].source_language, "en");
  EXPECT_EQ(sent[0].target_language, "zh-Hans");
  EXPECT_EQ(sent[0].context, "I sat by the bank of the river.");
  EXPECT_EQ(word_languages->asked(), (Lines{"bank"}));
  // The dictionaries may block, so they are asked on the blocking pool, never
  // on the thread that runs the task (here the test's own).
  ASSERT_EQ(word_languages->threads().size(), 1u);
  EXPECT_NE(word_languages->threads()[0], std::this_thread::get_id());
}

// The user's reading languages decide a short word that reads nearly as well
// in one of them; without them the script's own language stands.
TEST_F(LookupTaskTest, DetectsAShortWordWithTheUsersReadingLanguages) {
  provider->queue(bank_answer());
  EXPECT_EQ(describe(lookup(request("хлопец"))[0]), "Started ru zh-Hans word");
  provider->queue(bank_answer());
  const AnswerLanguages belarusian_reader{"en", "zh-Hans", {"be"}};
  EXPECT_EQ(describe(lookup(request("хлопец"), belarusian_reader)[0]), "Started be en word");
}

TEST_F(LookupTaskTest, FreshSentenceAnswerStreamsTranslationAndKeyTerms) {
  provider->queue(
      answer({"  Le chat", " dort.\n<<TER", "MS>>\n{\"term\":\"cat\",\"meaning\":\"chat\"}\n",
              "{\"term\":\"sleep\",\"meaning\":\"dormir\"}"}));
  std::vector<LookupUpdate> messages =
      lookup(request("The cat is sleeping on the warm mat by the door."), {"fr", "en"});

  ASSERT_GE(messages.size(), 5u);
  EXPECT_EQ(describe(messages[0]), "Started en fr sentence");
  EXPECT_EQ(describe(messages[1]), "Requesting");
  std::string streamed;
  std::size_t index = 2;
  for (; index < messages.size(); ++index) {
    auto* piece = std::get_if<LookupUpdate::TranslationDelta>(&messages[index].value);
    if (!piece) break;
    streamed += piece->text;
  }
  Lines lines = describe(messages);
  EXPECT_EQ(Lines(lines.begin() + index, lines.end()),
            (Lines{"KeyTerm cat=chat", "KeyTerm sleep=dormir", "Done"}));
  EXPECT_TRUE(streamed.starts_with("  Le chat dort.")) << streamed;
  const core::LookupResult& result = done_of(messages)->result;
  ASSERT_TRUE(result.sentence);
  EXPECT_FALSE(result.word);
  EXPECT_EQ(result.sentence->translation, "Le chat dort.");
  EXPECT_EQ(result.sentence->key_terms,
            (std::vector<core::KeyTerm>{{"cat", "chat"}, {"sleep", "dormir"}}));

  std::vector<TranslateRequest> sent = provider->translate_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, core::LookupKind::sentence);
  EXPECT_EQ(sent[0].target_language, "fr");
  EXPECT_TRUE(word_languages->asked().empty()) << "a sentence is detected without dictionaries";
}

TEST_F(LookupTaskTest, SettlesTheLanguages) {
  word_languages->know("bonjour", {"fr"});
  provider->queue(failure(LookupError::rate_limited()));
  const AnswerLanguages english_first{"en", "zh-Hans"};
  struct Case {
    const char* name;
    LookupRequest asked;
    std::string started;
  };
  const Case cases[] = {
      {"an English word goes to the second language", request("bank"), "Started en zh-Hans word"},
      {"a French word goes to the answer language",
       request("bonjour", "Bonjour, je suis très content de vous voir aujourd'hui."),
       "Started fr en word"},
      {"an explicit target wins", request("bank", std::nullopt, "ja"), "Started en ja word"},
      {"an empty target counts as none", request("bank", std::nullopt, ""),
       "Started en zh-Hans word"},
  };
  for (const Case& c : cases) {
    std::vector<LookupUpdate> messages = lookup(c.asked, english_first);
    ASSERT_FALSE(messages.empty()) << c.name;
    EXPECT_EQ(describe(messages.front()), c.started) << c.name;
  }
}

TEST_F(LookupTaskTest, AnswerWithoutAMeaningFailsAsEmptyAndIsNotCached) {
  const std::string empty = "Failed " + LookupError(LookupError::empty_response()).debug_form();
  struct Case {
    const char* name;
    std::string text;
    Reply reply;
    Lines tail;  // what follows Started and Requesting
  };
  const Case cases[] = {
      {"word with only headword, ipa and pos",
       "bank",
       answer({field_line("headword", "bank") + field_line("ipa", "bæŋk") +
               field_line("pos", "noun")}),
       {"Field 0 bank", "Field 2 bæŋk", "Field 3 noun", empty}},
      {"sentence with only key terms",
       "The cat is sleeping on the warm mat by the door.",
       answer({"<<TERMS>>\n{\"term\":\"cat\",\"meaning\":\"chat\"}\n"}),
       {"KeyTerm cat=chat", empty}},
  };
  for (const Case& c : cases) {
    provider->queue(c.reply);
    for (int attempt = 0; attempt < 2; ++attempt) {
      Lines lines = describe(lookup(request(c.text)));
      ASSERT_GE(lines.size(), 2u) << c.name;
      EXPECT_EQ(lines[1], "Requesting") << c.name << ": nothing was cached";
      EXPECT_EQ(Lines(lines.begin() + 2, lines.end()), c.tail) << c.name;
    }
  }
}

TEST_F(LookupTaskTest, BlankTranslationFailsAsEmpty) {
  provider->queue(answer({"   ", "\n"}));
  Lines lines = describe(lookup(request("The cat is sleeping on the warm mat by the door.")));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Failed " + LookupError(LookupError::empty_response()).debug_form());
}

TEST_F(LookupTaskTest, ProviderFailureFollowsWhatStreamedAndIsNotCached) {
  LookupError quota = LookupError::quota_exceeded("2026-01-01", "https://example.test/up");
  provider->queue(failure(quota, {field_line("headword", "bank")}));
  EXPECT_EQ(describe(lookup(request("bank"))),
            (Lines{"Started en zh-Hans word", "Requesting", "Field 0 bank",
                   "Failed " + quota.debug_form()}));
  lookup(request("bank"));
  EXPECT_EQ(provider->operations().size(), 2u);
}

TEST_F(LookupTaskTest, RepeatedLookupIsReplayedFromMemory) {
  provider->queue(bank_answer());
  std::vector<LookupUpdate> first = lookup(request("bank", "I sat by the bank."));
  runtime.advance(std::chrono::seconds(5));
  std::vector<LookupUpdate> second = lookup(request(" bank", "I sat by the bank. "));

  EXPECT_EQ(describe(second), (Lines{"Started en zh-Hans word", "Field 0 bank", "Field 3 noun",
                                     "Field 4 河岸", "Field 5 银行", "Done"}));
  ASSERT_NE(done_of(second), nullptr);
  EXPECT_EQ(done_of(second)->result, done_of(first)->result);
  EXPECT_EQ(done_of(second)->result.created_at, kTestStartMillis);
  EXPECT_EQ(provider->operations().size(), 1u);
  EXPECT_EQ(history->reads(), 1u);
}

TEST_F(LookupTaskTest, HistoryAnswerIsReplayedAndJoinsTheMemoryCache) {
  core::LookupResult stored;
  stored.text = "The cat is sleeping on the warm mat by the door.";
  stored.kind = core::LookupKind::sentence;
  stored.sentence = core::SentenceEntry{"猫在睡觉。", {{"cat", "猫"}}};
  stored.provider = "Dify";
  stored.created_at = 42;
  stored.explanation = "stored explanation";
  history->store(stored.text, std::nullopt, "en", "zh-Hans", stored);

  for (int attempt = 0; attempt < 2; ++attempt) {
    std::vector<LookupUpdate> messages = lookup(request(stored.text));
    EXPECT_EQ(describe(messages),
              (Lines{"Started en zh-Hans sentence", "Delta 猫在睡觉。", "KeyTerm cat=猫", "Done"}));
    ASSERT_NE(done_of(messages), nullptr);
    EXPECT_EQ(done_of(messages)->result, stored);
  }
  EXPECT_EQ(history->reads(), 1u);
  EXPECT_TRUE(provider->operations().empty());
}

TEST_F(LookupTaskTest, UnusableHistoryAnswerIsIgnored) {
  core::LookupResult stored;
  stored.text = "bank";
  stored.word = core::WordEntry{.headword = "bank", .pos = "noun"};
  history->store("bank", std::nullopt, "en", "zh-Hans", stored);
  provider->queue(bank_answer());
  Lines lines = describe(lookup(request("bank")));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Requesting");
}

TEST_F(LookupTaskTest, ClearedCacheAsksTheHistoryAndThenTheProviderAgain) {
  provider->queue(bank_answer());
  lookup(request("bank"));
  engine->clear_cache();
  Lines lines = describe(lookup(request("bank")));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "Requesting");
  EXPECT_EQ(history->reads(), 2u);
  EXPECT_EQ(provider->operations().size(), 2u);
}

TEST_F(LookupTaskTest, ContextThatCleansToEmptyCountsAsNone) {
  provider->queue(bank_answer());
  lookup(request("bank", " \n\t "));
  Lines lines = describe(lookup(request("bank")));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_NE(lines[1], "Requesting");
  ASSERT_EQ(provider->word_requests().size(), 1u);
  EXPECT_EQ(provider->word_requests()[0].context, std::nullopt);
}

// A word read from a right-to-left run is asked, answered and cached as
// the word alone; its sentence is sent as it was read.
TEST_F(LookupTaskTest, BidirectionalControlsStayOutOfTheWordButNotTheContext) {
  provider->queue(
      answer({field_line("headword", "bank\u202C"), field_line("senseInContext", "河岸")}));
  std::vector<LookupUpdate> messages =
      lookup(request("\u202Ebank\u202C", "by the \u202Ebank\u202C here"));
  const LookupUpdate::Done* done = done_of(messages);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->result.text, "bank");
  ASSERT_TRUE(done->result.word);
  EXPECT_EQ(done->result.word->headword, "bank");
  ASSERT_EQ(provider->word_requests().size(), 1u);
  EXPECT_EQ(provider->word_requests()[0].text, "bank");
  EXPECT_EQ(provider->word_requests()[0].context, "by the \u202Ebank\u202C here");

  // The plain word is the same question, answered from memory.
  lookup(request("bank", "by the \u202Ebank\u202C here"));
  EXPECT_EQ(provider->word_requests().size(), 1u);
}

TEST_F(LookupTaskTest, TextThatCleansToEmptySendsNothing) {
  EXPECT_TRUE(lookup(request(" \n\t  ")).empty());
  EXPECT_EQ(history->reads(), 0u);
  EXPECT_TRUE(provider->operations().empty());
}

TEST_F(LookupTaskTest, AbortDuringTheHistoryReadSendsAndStoresNothing) {
  core::LookupResult stored;
  stored.text = "bank";
  stored.word = core::WordEntry{.headword = "bank", .general_meaning = "银行"};
  history->store("bank", std::nullopt, "en", "zh-Hans", stored);
  history->hold();
  UpdateStream<LookupUpdate> stream = engine->start_lookup(request("bank"), kChineseFirst);
  // The language detection runs on the blocking pool first; step the task
  // until it has gone on to the (held) history read.
  while (history->reads() == 0) {
    runtime.run_ready();
    std::this_thread::yield();
  }
  stream.handle.abort();
  history->release();
  runtime.run_until_idle();
  EXPECT_EQ(describe(drain(stream.updates)), (Lines{"Started en zh-Hans word"}));
  EXPECT_TRUE(stream.updates.is_closed());

  lookup(request("bank"));
  EXPECT_EQ(history->reads(), 2u) << "the aborted read was not cached";
}

TEST_F(LookupTaskTest, AbortDuringTheProviderCallSendsAndStoresNothing) {
  Reply paused = bank_answer();
  paused.pause_before = 1;
  provider->queue(paused);
  provider->queue(bank_answer());
  UpdateStream<LookupUpdate> stream = engine->start_lookup(request("bank"), kChineseFirst);
  runtime.run_until_idle();
  EXPECT_EQ(describe(drain(stream.updates)),
            (Lines{"Started en zh-Hans word", "Requesting", "Field 0 bank"}));
  stream.handle.abort();
  provider->open_gate();
  runtime.run_until_idle();
  EXPECT_TRUE(drain(stream.updates).empty());
  EXPECT_TRUE(stream.updates.is_closed());

  Lines again = describe(lookup(request("bank")));
  ASSERT_GE(again.size(), 2u);
  EXPECT_EQ(again[1], "Requesting");
}

TEST_F(LookupTaskTest, DroppedReceiverLetsTheLookupFinishAndCache) {
  Reply paused = bank_answer();
  paused.pause_before = 1;
  provider->queue(paused);
  {
    UpdateStream<LookupUpdate> stream = engine->start_lookup(request("bank"), kChineseFirst);
    runtime.run_until_idle();
  }
  provider->open_gate();
  runtime.run_until_idle();
  EXPECT_EQ(runtime.live_tasks(), 0u);

  std::vector<LookupUpdate> again = lookup(request("bank"));
  EXPECT_EQ(describe(again).back(), "Done");
  EXPECT_EQ(describe(again)[1], "Field 0 bank") << "answered from the cache";
  EXPECT_EQ(provider->operations().size(), 1u);
}

TEST(ReplayAnswerTest, SendsPresentFieldsInIndexOrderThenTheSentence) {
  core::LookupResult stored;
  stored.word = core::WordEntry{.headword = "", .ipa = "x", .example = "an example"};
  stored.sentence = core::SentenceEntry{"", {{"a", "b"}}};
  auto [sender, receiver] = channel<LookupUpdate>();
  replay_answer(stored, sender);
  std::vector<std::string> lines;
  while (std::optional<LookupUpdate> next = receiver.try_recv()) lines.push_back(describe(*next));
  EXPECT_EQ(lines, (Lines{"Field 0 ", "Field 2 x", "Field 7 an example", "Delta ", "KeyTerm a=b"}));
}

}  // namespace
}  // namespace quarn::lookup
