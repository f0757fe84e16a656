#include "dify.hpp"

#include <gtest/gtest.h>

#include <array>

#include "event_stream.hpp"
#include "support/provider_fixture.hpp"

namespace quarn::lookup {
namespace {

using namespace std::chrono_literals;
using testing::conversation;
using testing::delta;
using tools::ScriptedAnswer;
using tools::sse_event;

constexpr const char* kCompletion = "/v1/completion-messages";
constexpr const char* kChat = "/v1/chat-messages";

class DifyProviderTest : public testing::ProviderTest {
 protected:
  // The keys for lookups, translations, explanations and pages.
  using Keys = std::array<std::string, 4>;
  DifyProvider provider(Keys keys = {"look", "trans", "expl", "page"},
                        std::optional<std::string> base = std::nullopt) {
    return DifyProvider(
        {base.value_or(server.base_url() + "/v1"), keys[0], keys[1], keys[2], keys[3], 5s}, client);
  }
  testing::Outcome lookup(const DifyProvider& dify) {
    return run([&](StreamSink sink) {
      return dify.lookup_word({"bank", "en", "zh-Hans", std::nullopt}, std::move(sink));
    });
  }
};

TEST_F(DifyProviderTest, RequestsByOperation) {
  server.answer(kCompletion, ScriptedAnswer::events({tools::dify_message("x"), tools::dify_end()}));
  server.answer(kChat, ScriptedAnswer::events({tools::dify_message("x"), tools::dify_end()}));
  DifyProvider dify = provider();
  DifyProvider without_page_key = provider({"look", "trans", "expl", ""});
  struct Case {
    const char* name;
    std::function<ProviderOperation(StreamSink)> start;
    std::string path;
    std::string key;
    std::string body;
  };
  const Case cases[] = {
      {"word",
       [&](StreamSink sink) {
         return dify.lookup_word({"bank", "en", "fr", std::nullopt}, std::move(sink));
       },
       kCompletion, "look",
       R"({"inputs":{"context":"","source_lang":"English","target_lang":"French","text":"bank"},"response_mode":"streaming","user":"quarn-windows"})"},
      {"translation sends no kind",
       [&](StreamSink sink) {
         return dify.translate({"Hallo.", "de", "xx-unknown", LookupKind::sentence},
                               std::move(sink));
       },
       kCompletion, "trans",
       R"({"inputs":{"source_lang":"German","target_lang":"xx-unknown","text":"Hallo."},"response_mode":"streaming","user":"quarn-windows"})"},
      {"page with its key",
       [&](StreamSink sink) {
         return dify.translate_page({{"Open", "Save  as"}, "en", "ja", PageKind::Label},
                                    std::move(sink));
       },
       kCompletion, "page",
       R"({"inputs":{"context":"","dst":"ja","kind":"label","src":"en","text":"<<0>> Open\n<<1>> Save as"},"response_mode":"streaming","user":"quarn-windows"})"},
      {"page without its key is a translation",
       [&](StreamSink sink) {
         return without_page_key.translate_page({{"Open"}, "en", "ja", PageKind::Prose},
                                                std::move(sink));
       },
       kCompletion, "trans",
       R"({"inputs":{"source_lang":"English","target_lang":"Japanese","text":"<<0>> Open"},"response_mode":"streaming","user":"quarn-windows"})"},
      {"explanation without question",
       [&](StreamSink sink) {
         return dify.explain({"bank", "en", "de", std::nullopt, std::nullopt, std::nullopt, false},
                             std::move(sink));
       },
       kChat, "expl",
       R"({"auto_generate_name":false,"conversation_id":"","inputs":{"context":"","source_lang":"English","target_lang":"German","text":"bank"},"query":"Explain this.","response_mode":"streaming","user":"quarn-windows"})"},
      {"explanation with a blank question",
       [&](StreamSink sink) {
         return dify.explain({"b", "en", "en", "ctx", " \t ", "c-7", false}, std::move(sink));
       },
       kChat, "expl",
       R"({"auto_generate_name":false,"conversation_id":"c-7","inputs":{"context":"ctx","source_lang":"English","target_lang":"English","text":"b"},"query":"Explain this.","response_mode":"streaming","user":"quarn-windows"})"},
      {"explanation question is trimmed",
       [&](StreamSink sink) {
         return dify.explain({"b", "en", "en", std::nullopt, "  why?  ", std::nullopt, false},
                             std::move(sink));
       },
       kChat, "expl",
       R"({"auto_generate_name":false,"conversation_id":"","inputs":{"context":"","source_lang":"English","target_lang":"English","text":"b"},"query":"why?","response_mode":"streaming","user":"quarn-windows"})"},
  };
  for (const Case& c : cases) {
    std::size_t before = server.request_count();
    testing::Outcome outcome = run(c.start);
    EXPECT_TRUE(outcome.result) << c.name;
    ASSERT_EQ(server.request_count(), before + 1) << c.name;
    tools::RecordedRequest request = server.requests().back();
    EXPECT_EQ(request.path, c.path) << c.name;
    EXPECT_EQ(request.header("Authorization"), "Bearer " + c.key) << c.name;
    EXPECT_EQ(request.header("X-Quarn-Client"), std::nullopt) << c.name;
    EXPECT_EQ(request.body, c.body) << c.name;
  }
}

TEST_F(DifyProviderTest, ChecksBeforeSending) {
  const std::string no_key = "This test build has no lookup key.";
  const std::string no_address = "This test build has no lookup service address.";
  const std::string no_explain = "This test build has no Explain key, so Deeper is unavailable.";
  DifyProvider no_keys = provider({"", "", "", ""}, std::string());
  DifyProvider keys_no_address = DifyProvider({"", "look", "trans", "expl", "page", 5s}, client);
  DifyProvider no_keys_no_address = DifyProvider({"", "", "", "", "", 5s}, client);
  auto explain = [&](const DifyProvider& dify) {
    return run([&](StreamSink sink) {
      return dify.explain({"b", "en", "zh", {}, {}, {}, false}, std::move(sink));
    });
  };
  auto page = [&](const DifyProvider& dify) {
    return run([&](StreamSink sink) {
      return dify.translate_page({{"a"}, "en", "zh", PageKind::Prose}, std::move(sink));
    });
  };
  EXPECT_EQ(lookup(no_keys_no_address).result.error(), LookupError::not_configured(no_key));
  EXPECT_EQ(lookup(keys_no_address).result.error(), LookupError::not_configured(no_address));
  EXPECT_EQ(explain(no_keys_no_address).result.error(), LookupError::not_configured(no_explain));
  EXPECT_EQ(page(no_keys_no_address).result.error(), LookupError::not_configured(no_key));
  EXPECT_EQ(lookup(provider({"k", "", "", ""}, "not a url")).result.error(),
            LookupError::not_configured("This build's service address is not valid."));
  // The key never travels over plain http to another machine.
  EXPECT_EQ(lookup(provider({"k", "", "", ""}, "http://quarn.invalid/v1")).result.error(),
            LookupError::not_configured("This build's service address is not valid."));
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(DifyProviderTest, TheKeyGoesOnlyToTheAddressThatWasChecked) {
  tools::ServiceDouble elsewhere("127.0.0.2");
  const std::string port = std::to_string(server.port());
  const std::string other = "127.0.0.2:" + std::to_string(elsewhere.port());
  lookup(provider({"k", "", "", ""}, "http://127.0.0.1:" + port + "\\@" + other + "/v1"));
  ASSERT_EQ(server.request_count(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/@" + other + kCompletion);
  // An address needs a host of its own: "https:" and "/completion-messages"
  // must not make the host "completion-messages".
  for (const std::string& base :
       {"http://127.0.0.1.:" + port + "/v1", "http://u:p@127.0.0.1:" + port + "/v1",
        std::string("https://"), std::string("https:")}) {
    EXPECT_EQ(lookup(provider({"k", "", "", ""}, base)).result.error(),
              LookupError::not_configured("This build's service address is not valid."))
        << base;
  }
  EXPECT_EQ(server.request_count(), 1u);
  EXPECT_EQ(elsewhere.request_count(), 0u);
}

TEST_F(DifyProviderTest, EventStreams) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<StreamEvent> events;
    std::optional<LookupError> error;
  };
  const Case cases[] = {
      {"first conversation id only, once, before the answer",
       sse_event(tools::dify_message("a", "conv-1")) +
           sse_event(tools::dify_message("b", "conv-2")) +
           sse_event({{"event", "agent_message"}, {"answer", "c"}}) + sse_event(tools::dify_end()),
       {conversation("conv-1"), delta("a"), delta("b"), delta("c")},
       std::nullopt},
      {"id on an event without answer still counts",
       sse_event({{"event", "workflow_started"}, {"conversation_id", ""}}) +
           sse_event({{"event", "ping"}, {"conversation_id", "c9"}}) +
           sse_event(tools::dify_message("x")) + sse_event({{"event", "workflow_finished"}}),
       {conversation("c9"), delta("x")},
       std::nullopt},
      {"message_end does not stop reading",
       sse_event(tools::dify_message("a")) + sse_event({{"event", "message_end"}}) +
           sse_event(tools::dify_message("b")),
       {delta("a"), delta("b")},
       std::nullopt},
      {"an answer cut before its end event is no answer",
       sse_event(tools::dify_message("a")) + sse_event(tools::dify_message("b")),
       {delta("a"), delta("b")},
       cut_answer()},
      {"only ends and unknown events",
       sse_event({{"event", "message_end"}}) + sse_event({{"event", "tts_message"}}) +
           sse_event({{"answer", "no event"}}) + sse_event({{"event", "message"}, {"answer", ""}}),
       {},
       LookupError::empty_response()},
      {"error with an empty message",
       sse_event(tools::dify_message("a")) + sse_event({{"event", "error"}, {"message", ""}}),
       {delta("a")},
       LookupError::http(502, "")},
      {"error with a code",
       sse_event({{"event", "error"}, {"code", "quota"}, {"message", 3}}),
       {},
       LookupError::http(502, "quota")},
      {"error with nothing",
       sse_event({{"event", "error"}}),
       {},
       LookupError::http(502, "Dify error")},
  };
  DifyProvider dify = provider();
  for (const Case& c : cases) {
    server.answer(kCompletion, ScriptedAnswer::stream(c.body, {c.body.size() / 2}));
    testing::Outcome outcome = lookup(dify);
    EXPECT_EQ(outcome.events, c.events) << c.name;
    if (c.error) {
      ASSERT_FALSE(outcome.result) << c.name;
      EXPECT_EQ(outcome.result.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(outcome.result) << c.name;
    }
  }
}

TEST_F(DifyProviderTest, Refusals) {
  const std::string key_text =
      "This test build's lookup key no longer works. Ask for a newer build.";
  std::string plain(300, 'e');
  plain.replace(0, 3, "é");  // a two-byte character counts once
  struct Case {
    int status;
    std::string body;
    LookupError error;
  };
  const Case cases[] = {
      {401, "{}", LookupError::not_configured(key_text)},
      {403, R"({"message":"forbidden"})", LookupError::not_configured(key_text)},
      {429, "", LookupError::rate_limited()},
      {500, R"({"message":"boom"})", LookupError::http(500, "boom")},
      {400, R"({"error":{"message":"nested"}})", LookupError::http(400, "nested")},
      {400, plain, LookupError::http(400, plain.substr(0, 201))},
      {404, "\xFF bad", LookupError::http(404, "\uFFFD bad")},
      {502, R"({"message":1}  x)", LookupError::http(502, R"({"message":1}  x)")},
  };
  DifyProvider dify = provider();
  for (const Case& c : cases) {
    server.answer(kCompletion, ScriptedAnswer::refusal(c.status, c.body));
    testing::Outcome outcome = lookup(dify);
    ASSERT_FALSE(outcome.result) << c.status;
    EXPECT_EQ(outcome.result.error(), c.error) << c.status << " " << c.body;
  }
}

}  // namespace
}  // namespace quarn::lookup
