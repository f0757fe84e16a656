// The panel's speed: from a capture to the panel page's first event when
// the engine's cache holds the answer (headless shell, platform fakes), and
// from a capture to the first streamed field of a word answer that the
// service double sends over loopback HTTP.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "quarn/app/flow/panel/panel_flow.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/app/testing/stub_flow.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/lookup/backend.hpp"
#include "quarn/lookup/lookup_engine.hpp"
#include "quarn/net/http.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "quarn/store/store.hpp"
#include "quarn/tools/service_double.hpp"

namespace quarn::app {
namespace {

std::string field_line(std::string_view field, std::string_view value) {
  return nlohmann::json{{"field", field}, {"value", value}}.dump() + "\n";
}

// Answers every word at once with a headword and a sense.
class InstantProvider final : public lookup::LookupProvider {
 public:
  std::string name() const override { return "Quarn"; }
  lookup::ProviderOperation lookup_word(const lookup::WordRequest& request,
                                        lookup::StreamSink sink) const override {
    return play({field_line("headword", request.text), field_line("senseInContext", "河岸")},
                std::move(sink));
  }
  lookup::ProviderOperation translate(const lookup::TranslateRequest&,
                                      lookup::StreamSink sink) const override {
    return play({"译文"}, std::move(sink));
  }
  lookup::ProviderOperation translate_page(const lookup::PageRequest&,
                                           lookup::StreamSink sink) const override {
    return play({"<<0>> 译文\n"}, std::move(sink));
  }
  lookup::ProviderOperation explain(const lookup::ExplainRequest&,
                                    lookup::StreamSink sink) const override {
    return play({"解释"}, std::move(sink));
  }

 private:
  static lookup::ProviderOperation play(std::vector<std::string> deltas, lookup::StreamSink sink) {
    for (std::string& delta : deltas) sink(lookup::StreamEvent{lookup::StreamEvent::Delta{delta}});
    co_return Result<void, core::LookupError>{};
  }
};

// The program's state on the headless shell with the panel half of the flow
// (and a flow stand-in as the state's Flow), the platform fakes, a store file
// and the panel's window.
struct Program {
  std::filesystem::path dir;
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 2, .clock = {}}};
  shell::HeadlessShell shell{runtime};
  testing::FakePlatform fake;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<PanelFlow> flow;

  Program() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    state->shell = &shell;
    state->runtime = &runtime;
    state->platform = fake.start();
    state->store = *store::Store::open((dir / "quarn.db").string());
    state->settings.answer_language = "zh-Hans";
    state->settings.second_answer_language = "en";
    flow = std::make_shared<PanelFlow>(state);
    state->flow = std::make_shared<testing::StubFlow>();
    shell::WindowOptions options;
    options.page = "/panel.html";
    options.visible = false;
    (void)shell.create_window("panel", options);
    state->platform->window_handles["panel"] = *shell.native_window_id("panel");
  }
  ~Program() {
    flow->hide_panel();
    runtime.run_until_idle();
    state.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  Capture capture(std::string text) const {
    Capture capture;
    capture.request.text = std::move(text);
    capture.request.context_sentence = "I sat by the bank.";
    capture.anchor = {600, 400, 60, 20};
    return capture;
  }
};

void BM_CaptureToFirstPanelEventWithACachedAnswer(benchmark::State& run) {
  Program program;
  program.state->engine = lookup::LookupEngine::create(
      program.runtime, std::make_shared<InstantProvider>(), nullptr, nullptr);
  program.flow->show_capture(program.capture("bank"));
  program.shell.pump();  // the answer is in the engine's cache from now on
  for (auto _ : run) {
    program.shell.clear_sent_events();
    program.flow->show_capture(program.capture("bank"));
    benchmark::DoNotOptimize(program.shell.sent_to("panel").front());
    run.PauseTiming();
    program.shell.pump();
    run.ResumeTiming();
  }
}
BENCHMARK(BM_CaptureToFirstPanelEventWithACachedAnswer)->Unit(benchmark::kMicrosecond);

void BM_CaptureToCachedAnswerInThePanel(benchmark::State& run) {
  Program program;
  program.state->engine = lookup::LookupEngine::create(
      program.runtime, std::make_shared<InstantProvider>(), nullptr, nullptr);
  program.flow->show_capture(program.capture("bank"));
  program.shell.pump();
  for (auto _ : run) {
    program.shell.clear_sent_events();
    program.flow->show_capture(program.capture("bank"));
    program.shell.pump();
  }
}
BENCHMARK(BM_CaptureToCachedAnswerInThePanel)->Unit(benchmark::kMicrosecond);

// Distinct words, so that every lookup goes to the service.
std::string word_number(std::int64_t n) {
  std::string word = "w";
  do {
    word.push_back(static_cast<char>('a' + n % 26));
    n /= 26;
  } while (n > 0);
  return word;
}

void BM_CaptureToFirstStreamedFieldOverLoopback(benchmark::State& run) {
  tools::ServiceDouble server;
  server.answer(
      "/api/quarn/v1/lookup/word",
      tools::ScriptedAnswer::events(
          {tools::cloud_delta(field_line("senseInContext", "河岸")), tools::cloud_done("conv-1")}));
  Program program;
  lookup::BackendConfig config{
      lookup::OwnServiceConfig{server.base_url(), "windows/0.1.0",
                               std::make_shared<core::testing::MemoryTokenStore>("dev-token")}};
  program.state->engine = lookup::LookupEngine::create(
      program.runtime,
      lookup::make_provider(config, std::make_shared<net::HttpClient>(program.runtime)), nullptr,
      nullptr);
  std::int64_t n = 0;
  for (auto _ : run) {
    program.flow->show_capture(program.capture(word_number(n++)));
    for (;;) {
      program.runtime.run_ready();
      program.runtime.run_ui_pending();
      const std::optional<core::PanelView> view = program.flow->panel_view();
      if (view && view->word && view->word->sense) break;
    }
    run.PauseTiming();
    program.shell.pump();
    program.shell.clear_sent_events();
    run.ResumeTiming();
  }
}
BENCHMARK(BM_CaptureToFirstStreamedFieldOverLoopback)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::app
