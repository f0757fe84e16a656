// The engine asking the real store's history for stored answers.

#include <filesystem>

#include <gtest/gtest.h>

#include "engine_fakes.hpp"
#include "quarn/base/crypto.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/store.hpp"

namespace quarn::lookup {
namespace {

using testing::describe;
using Lines = std::vector<std::string>;

class EngineWithStoreTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    folder_ = std::filesystem::temp_directory_path() / ("quarn-engine-" + crypto::new_uuid_v4());
    auto opened = store::Store::open((folder_ / "quarn.db").string());
    ASSERT_TRUE(opened) << opened.error().display();
    store_ = *opened;
    word_languages->know("bank", {"en"});
  }
  void TearDown() override {
    store_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path folder_;
  std::shared_ptr<store::Store> store_;
};

TEST_F(EngineWithStoreTest, StoredAnswerAndExplanationComeFromTheHistory) {
  core::LookupResult stored;
  stored.text = "bank";
  stored.kind = core::LookupKind::word;
  stored.source_language = "en";
  stored.target_language = "zh-Hans";
  stored.context_sentence = "I sat by the bank.";
  stored.word = core::WordEntry{.headword = "bank", .pos = "noun", .sense_in_context = "河岸"};
  stored.provider = "Quarn";
  stored.created_at = clock->now_unix_millis();
  store::History history(*store_);
  ASSERT_TRUE(history.record(stored, store::CaptureMethod::Uia, {}, stored.created_at));
  ASSERT_TRUE(history.set_result("bank", "I sat by the bank.", "en", "zh-Hans", "A river bank.",
                                 stored.created_at));
  stored.explanation = "A river bank.";

  std::shared_ptr<LookupEngine> engine =
      LookupEngine::create(runtime, provider, store_, word_languages);
  UpdateStream<LookupUpdate> lookup =
      engine->start_lookup({" bank ", "I sat by the bank.", std::nullopt}, {"zh-Hans", "en"});
  std::vector<LookupUpdate> messages = finish(lookup);
  EXPECT_EQ(describe(messages), (Lines{"Started en zh-Hans word", "Field 0 bank", "Field 3 noun",
                                       "Field 4 河岸", "Done"}));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(std::get<LookupUpdate::Done>(messages.back().value).result, stored);

  engine->clear_cache();
  UpdateStream<ExplainUpdate> explanation = engine->start_explanation(
      {"bank", "en", "zh-Hans", "I sat by the bank.", std::nullopt, std::nullopt, false});
  EXPECT_EQ(finish(explanation),
            (std::vector<ExplainUpdate>{{ExplainUpdate::Done{"A river bank."}}}));
  EXPECT_TRUE(provider->operations().empty());
}

TEST_F(EngineWithStoreTest, StoredAnswersAgeByTheRuntimesClock) {
  core::LookupResult stored;
  stored.text = "bank";
  stored.kind = core::LookupKind::word;
  stored.source_language = "en";
  stored.target_language = "zh-Hans";
  stored.context_sentence = "I sat by the bank.";
  stored.word = core::WordEntry{.headword = "bank", .sense_in_context = "河岸"};
  stored.provider = "Quarn";
  stored.created_at = clock->now_unix_millis();
  ASSERT_TRUE(
      store::History(*store_).record(stored, store::CaptureMethod::Uia, {}, stored.created_at));
  provider->queue(testing::answer({testing::field_line("senseInContext", "银行")}));
  std::shared_ptr<LookupEngine> engine =
      LookupEngine::create(runtime, provider, store_, word_languages);
  auto look_up = [&] {
    engine->clear_cache();
    UpdateStream<LookupUpdate> lookup =
        engine->start_lookup({"bank", "I sat by the bank.", std::nullopt}, {"zh-Hans", "en"});
    return describe(finish(lookup));
  };

  runtime.advance(std::chrono::hours(24 * 29));
  EXPECT_EQ(look_up(), (Lines{"Started en zh-Hans word", "Field 0 bank", "Field 4 河岸", "Done"}));
  runtime.advance(std::chrono::hours(24 * 2));  // older than 30 days now
  EXPECT_EQ(look_up().at(1), "Requesting");
  EXPECT_EQ(provider->operations(), std::vector<std::string>{"lookup_word"});
}

}  // namespace
}  // namespace quarn::lookup
