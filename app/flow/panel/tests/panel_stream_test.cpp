// The panel's road end to end in one process: a capture, the real lookup
// engine asking the service double over loopback HTTP, the word answer
// streamed in chunks, the panel page's events in order, and the save that
// leaves the word in the notebook of a real store file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/lookup/backend.hpp"
#include "quarn/net/http.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/tools/service_double.hpp"
#include "support/panel_fixture.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using testing::capture_of;
using testing::field_line;

constexpr const char* kWordPath = "/api/quarn/v1/lookup/word";
constexpr const char* kContext = "I sat by the bank.";

std::shared_ptr<lookup::LookupEngine> loopback_engine(Runtime& runtime, const std::string& base) {
  lookup::BackendConfig config{lookup::OwnServiceConfig{
      base, "windows/0.1.0", std::make_shared<core::testing::MemoryTokenStore>("dev-token")}};
  auto provider = lookup::make_provider(config, std::make_shared<net::HttpClient>(runtime));
  return lookup::LookupEngine::create(runtime, std::move(provider), nullptr, nullptr);
}

// The fixture's runtime with the engine built on it.
class LoopbackPanel {
 public:
  LoopbackPanel() { fixture.state->engine = loopback_engine(fixture.runtime, server.base_url()); }
  ~LoopbackPanel() { server.release_stalls(); }

  // Runs what is ready until `done` holds; the double sends with real
  // delays, so this waits on the transfer (never on a stalled one).
  template <typename Done>
  void pump_until(Done done) {
    for (int round = 0; round < 5000 && !done(); ++round) {
      fixture.runtime.run_ready();
      fixture.runtime.run_ui_pending();
      std::this_thread::sleep_for(1ms);
    }
  }
  void pump_until_answered() {
    pump_until([this] { return !answering(); });
  }
  bool answering() {
    const std::optional<core::PanelView> view = fixture.flow->panel_view();
    return view && view->footer.save && !view->footer.can_save && !view->error;
  }

  tools::ServiceDouble server;
  testing::PanelFixture fixture;
};

TEST(PanelStreamTest, ATappedWordStreamsFromTheServiceIntoThePanelAndIntoTheNotebook) {
  LoopbackPanel loopback;
  tools::ScriptedAnswer answer = tools::ScriptedAnswer::events(
      {tools::cloud_delta(field_line("headword", "bank")),
       tools::cloud_delta(field_line("ipa", "bæŋk")),
       tools::cloud_delta(field_line("senseInContext", "河岸")),
       tools::cloud_delta(field_line("generalMeaning", "银行")), tools::cloud_done("conv-1")});
  for (tools::BodyChunk& chunk : answer.chunks) chunk.delay = 5ms;
  loopback.server.answer(kWordPath, answer);

  loopback.fixture.flow->show_tap_capture(capture_of("bank", kContext));
  loopback.pump_until_answered();

  const auto events = loopback.fixture.panel_events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0].first, "panel:show");
  EXPECT_EQ(events[1].first, "panel:theme");
  // Each field arrives in its own update, in the order the service sent it.
  std::vector<std::string> arrivals;
  nlohmann::json previous;
  for (std::size_t index = 2; index < events.size(); ++index) {
    ASSERT_EQ(events[index].first, "panel:update");
    const nlohmann::json& model = events[index].second["model"];
    EXPECT_EQ(model["lookupId"], 1);
    for (const char* key : {"ipa", "sense", "general"}) {
      if (!model["word"][key].is_null() &&
          (previous.is_null() || previous["word"][key].is_null())) {
        arrivals.push_back(key);
      }
    }
    previous = model;
  }
  EXPECT_THAT(arrivals, ::testing::ElementsAre("ipa", "sense", "general"));
  const nlohmann::json done = loopback.fixture.last_model();
  EXPECT_EQ(done["word"]["sense"], "河岸");
  EXPECT_TRUE(done["footer"]["canSave"]);
  ASSERT_EQ(loopback.server.requests().size(), 1u);
  EXPECT_EQ(loopback.server.requests()[0].path, kWordPath);

  loopback.fixture.flow->save_current_term();
  loopback.fixture.pump();
  EXPECT_TRUE(loopback.fixture.last_model()["footer"]["saved"]);
  EXPECT_EQ(loopback.fixture.shell.sent_to("notebook").size(), 1u);
  // The row is in the store file: a fresh connection to it finds the word.
  auto reopened = store::Store::open((loopback.fixture.folder.path() / "quarn.db").string());
  ASSERT_TRUE(reopened.has_value());
  EXPECT_EQ(store::Notebook(**reopened).contains("bank", std::string_view(kContext)), true);
}

TEST(PanelStreamTest, ASecondTapWhileTheFirstAnswerStreamsDropsTheFirstConnection) {
  LoopbackPanel loopback;
  tools::ScriptedAnswer stalled =
      tools::ScriptedAnswer::events({tools::cloud_delta(field_line("headword", "bank"))});
  stalled.stall_after_chunks = true;
  loopback.server.answer_once(kWordPath, stalled);
  loopback.server.answer(kWordPath, tools::ScriptedAnswer::events(
                                        {tools::cloud_delta(field_line("headword", "river")),
                                         tools::cloud_delta(field_line("senseInContext", "河")),
                                         tools::cloud_done()}));

  loopback.fixture.flow->show_tap_capture(capture_of("bank", kContext));
  loopback.pump_until([&] { return loopback.fixture.panel_events().size() >= 5; });
  ASSERT_EQ(loopback.server.request_count(), 1u);
  loopback.fixture.flow->show_tap_capture(capture_of("river"));
  loopback.pump_until_answered();

  EXPECT_EQ(loopback.fixture.last_model()["lookupId"], 2);
  EXPECT_EQ(loopback.fixture.last_model()["word"]["sense"], "河");
  // The first lookup's request was abandoned with its task.
  EXPECT_TRUE(loopback.server.wait_for_client_disconnects(1, 5s));
  bool second_shown = false;
  for (const auto& [name, payload] : loopback.fixture.panel_events()) {
    if (!payload.contains("model")) continue;
    if (payload["model"]["lookupId"] == 2) second_shown = true;
    if (second_shown) {
      EXPECT_EQ(payload["model"]["lookupId"], 2) << name;
    }
  }
}

}  // namespace
}  // namespace quarn::app
