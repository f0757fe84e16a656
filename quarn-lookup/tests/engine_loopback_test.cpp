// Real lookups, explanations and page translations through the engine, over
// loopback HTTP to the service double.

#include <gtest/gtest.h>

#include "cloud.hpp"
#include "engine_fakes.hpp"
#include "quarn/base/testing/run_task.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/lookup/backend.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/net/http.hpp"
#include "quarn/tools/service_double.hpp"
#include "support/service_paths.hpp"

namespace quarn::lookup {
namespace {

using namespace std::chrono_literals;
using testing::describe;
using testing::field_line;
using tools::ScriptedAnswer;
using Lines = std::vector<std::string>;

using testing::kExplainPath;
using testing::kTranslatePath;
using testing::kWordPath;
const AnswerLanguages kLanguages{"zh-Hans", "en"};

// Every message until the channel closes.
template <typename Update>
std::vector<Update> collect(Receiver<Update>& updates) {
  std::vector<Update> messages;
  while (std::optional<Update> next = updates.recv_blocking()) messages.push_back(*next);
  return messages;
}

class LoopbackEngineTest : public ::testing::Test {
 protected:
  std::shared_ptr<LookupEngine> own_service(std::string base_url) {
    BackendConfig config{BackendConfig::OwnService{std::move(base_url), "windows/0.1.0", tokens}};
    return LookupEngine::create(runtime, make_provider(config, client), nullptr, word_languages);
  }

  tools::ServiceDouble server;
  Runtime runtime{quarn::testing::test_runtime_options()};
  std::shared_ptr<net::HttpClient> client = std::make_shared<net::HttpClient>(runtime);
  std::shared_ptr<core::testing::MemoryTokenStore> tokens =
      std::make_shared<core::testing::MemoryTokenStore>("dev-token");
  std::shared_ptr<testing::FakeWordLanguages> word_languages =
      std::make_shared<testing::FakeWordLanguages>();
};

TEST_F(LoopbackEngineTest, WordLookupStreamsFromTheServiceAndIsCached) {
  word_languages->know("bank", {"en"});
  server.answer(kWordPath,
                ScriptedAnswer::events({tools::cloud_delta(field_line("headword", "bank")),
                                        tools::cloud_delta(field_line("senseInContext", "河岸")),
                                        tools::cloud_done("conv-1")}));
  std::shared_ptr<LookupEngine> engine = own_service(server.base_url() + "/ ");
  for (int attempt = 0; attempt < 2; ++attempt) {
    UpdateStream<LookupUpdate> stream =
        engine->start_lookup({"bank", "I sat by the bank.", std::nullopt}, kLanguages);
    Lines lines = describe(collect(stream.updates));
    Lines expected = {"Started en zh-Hans word", "Field 0 bank", "Field 4 河岸", "Done"};
    if (attempt == 0) expected.insert(expected.begin() + 1, "Requesting");
    EXPECT_EQ(lines, expected) << "attempt " << attempt;
  }
  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, kWordPath);
  EXPECT_EQ(requests[0].header("X-Quarn-Client"), "windows/0.1.0");
}

TEST_F(LoopbackEngineTest, SentenceLookupExplanationAndPageTranslation) {
  std::shared_ptr<LookupEngine> engine = own_service(server.base_url());
  server.answer(
      kTranslatePath,
      ScriptedAnswer::stream(
          tools::sse_event(tools::cloud_delta("猫在睡觉。\n<<TERMS>>\n")) +
              tools::sse_event(tools::cloud_delta("{\"term\":\"cat\",\"meaning\":\"猫\"}")) +
              tools::sse_event(tools::cloud_done()),
          {10, 30}));
  UpdateStream<LookupUpdate> lookup = engine->start_lookup(
      {"The cat is sleeping on the warm mat by the door.", std::nullopt, std::nullopt}, kLanguages);
  std::vector<LookupUpdate> messages = collect(lookup.updates);
  ASSERT_FALSE(messages.empty());
  const auto* done = std::get_if<LookupUpdate::Done>(&messages.back().value);
  ASSERT_NE(done, nullptr) << describe(messages.back());
  EXPECT_EQ(done->result.sentence->translation, "猫在睡觉。");
  EXPECT_EQ(done->result.sentence->key_terms, (std::vector<core::KeyTerm>{{"cat", "猫"}}));

  server.answer(kExplainPath,
                ScriptedAnswer::events({tools::cloud_delta("It is "), tools::cloud_delta("asleep."),
                                        tools::cloud_done("conv-9")}));
  UpdateStream<ExplainUpdate> explanation =
      engine->start_explanation({"The cat is sleeping on the warm mat by the door.", "en",
                                 "zh-Hans", std::nullopt, std::nullopt, std::nullopt, false});
  std::vector<ExplainUpdate> explained = collect(explanation.updates);
  EXPECT_EQ(explained, (std::vector<ExplainUpdate>{{ExplainUpdate::Requesting{}},
                                                   {ExplainUpdate::Delta{"It is "}},
                                                   {ExplainUpdate::Delta{"asleep."}},
                                                   {ExplainUpdate::Conversation{"conv-9"}},
                                                   {ExplainUpdate::Done{"It is asleep."}}}));

  server.answer(kTranslatePath,
                ScriptedAnswer::events({tools::cloud_delta("<<0>> 打开文件菜单\n<<1>> 关"),
                                        tools::cloud_delta("闭窗口\n"), tools::cloud_done()}));
  UpdateStream<PageUpdate> page = engine->start_page_translation(
      {"Open the file menu now.", "Close the window please."}, kLanguages);
  EXPECT_EQ(collect(page.updates),
            (std::vector<PageUpdate>{{PageUpdate::Started{"en", "zh-Hans", 2}},
                                     {PageUpdate::BlockTranslated{0, "打开文件菜单"}},
                                     {PageUpdate::BlockTranslated{1, "关闭窗口"}},
                                     {PageUpdate::Finished{2, 0}}}));
  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_NE(requests[2].body.find("\"pageKind\":\"prose\""), std::string::npos) << requests[2].body;
}

TEST_F(LoopbackEngineTest, RefusalBecomesFailed) {
  word_languages->know("bank", {"en"});
  const std::string body = R"({"error":{"code":"rate_limited","message":"slow down"}})";
  server.answer(kWordPath, ScriptedAnswer::refusal(429, body));
  std::shared_ptr<LookupEngine> engine = own_service(server.base_url());
  UpdateStream<LookupUpdate> stream =
      engine->start_lookup({"bank", std::nullopt, std::nullopt}, kLanguages);
  EXPECT_EQ(describe(collect(stream.updates)),
            (Lines{"Started en zh-Hans word", "Requesting",
                   "Failed " + map_status_error(429, body).debug_form()}));
}

TEST_F(LoopbackEngineTest, StallAbortedMidStreamEndsTheChannelAndTheConnection) {
  word_languages->know("bank", {"en"});
  ScriptedAnswer stalled =
      ScriptedAnswer::events({tools::cloud_delta(field_line("headword", "bank"))});
  stalled.stall_after_chunks = true;
  server.answer(kWordPath, stalled);
  std::shared_ptr<LookupEngine> engine = own_service(server.base_url());
  UpdateStream<LookupUpdate> stream =
      engine->start_lookup({"bank", std::nullopt, std::nullopt}, kLanguages);
  Lines seen;
  while (seen.size() < 3) {
    std::optional<LookupUpdate> next = stream.updates.recv_blocking();
    ASSERT_TRUE(next);
    seen.push_back(describe(*next));
  }
  EXPECT_EQ(seen, (Lines{"Started en zh-Hans word", "Requesting", "Field 0 bank"}));
  stream.handle.abort();
  EXPECT_EQ(stream.updates.recv_blocking(), std::nullopt);
  EXPECT_TRUE(server.wait_for_client_disconnects(1, 5s));
  server.release_stalls();
}

TEST_F(LoopbackEngineTest, BaseAddressOfSlashesAndBlanksIsNotConfigured) {
  std::shared_ptr<LookupEngine> engine = own_service("  ///  ");
  UpdateStream<PageUpdate> page =
      engine->start_page_translation({"Open the file menu now."}, kLanguages);
  std::vector<PageUpdate> messages = collect(page.updates);
  ASSERT_EQ(messages.size(), 2u);
  const auto* failed = std::get_if<PageUpdate::Failed>(&messages[1].value);
  ASSERT_NE(failed, nullptr);
  EXPECT_TRUE(failed->error.is<LookupError::NotConfigured>()) << failed->error.debug_form();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(LoopbackEngineTest, DifyTranslationsUseTheLookupKeyWhenTheirOwnIsEmpty) {
  server.answer("/v1/completion-messages",
                ScriptedAnswer::events({tools::dify_message("猫。"), tools::dify_end()}));
  BackendConfig config{BackendConfig::Dify{" " + server.base_url() + "/v1/ ", "look-key", "",
                                           "explain-key", "page-key"}};
  std::shared_ptr<LookupEngine> engine =
      LookupEngine::create(runtime, make_provider(config, client), nullptr, nullptr);
  UpdateStream<LookupUpdate> stream = engine->start_lookup(
      {"The cat is sleeping on the warm mat by the door.", std::nullopt, std::nullopt}, kLanguages);
  std::vector<LookupUpdate> messages = collect(stream.updates);
  ASSERT_FALSE(messages.empty());
  const auto* done = std::get_if<LookupUpdate::Done>(&messages.back().value);
  ASSERT_NE(done, nullptr) << describe(messages.back());
  EXPECT_EQ(done->result.provider, "Dify");
  std::vector<tools::RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer look-key");
}

}  // namespace
}  // namespace quarn::lookup
