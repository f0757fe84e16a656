// The page commands' speed: a synchronous command with a small payload from
// invoke to answer, a 50-row notebook page of a 100,000-entry notebook from
// invoke to its JSON answer, and writing a full word panel view as JSON.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/app/commands/commands.hpp"
#include "quarn/app/protocol/events.hpp"
#include "quarn/app/testing/recording_flow.hpp"
#include "quarn/core/panel.hpp"
#include "quarn/shell/headless_shell.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/store/sync.hpp"

namespace quarn::app {
namespace {

constexpr int kEntries = 100'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

store::SyncMemo entry(int n) {
  static const char* kPairs[][2] = {{"en", "de"}, {"fr", "de"}, {"es", "en"}, {"de", "en"}};
  store::SyncMemo memo;
  memo.id = store::new_entry_id();
  memo.headword = "word" + std::to_string(n);
  memo.lemma = memo.headword;
  memo.ipa = "/wɜːd/";
  memo.pos = "noun";
  memo.meaning = "a single distinct meaningful element of speech or writing";
  memo.general_meaning = "a unit of language";
  memo.context_sentence = "She chose every " + memo.headword + " with care, one by one.";
  memo.context_translation = "Sie wählte jedes Wort mit Bedacht, eins nach dem anderen.";
  memo.example = "Say it in a word.";
  memo.source_language = kPairs[n % 4][0];
  memo.target_language = kPairs[n % 4][1];
  memo.source_app = "reader.exe";
  memo.source_app_name = "Reader";
  memo.source_title = "A long document - Reader";
  memo.source_url = "https://example.org/articles/" + std::to_string(n);
  if (n % 7 == 0) memo.note = "remember this one";
  memo.tags = std::vector<std::string>{"vocabulary", "week " + std::to_string(n % 52)};
  memo.updated_at = kNow - static_cast<std::int64_t>(n) * 1000;
  return memo;
}

// The program's state on the headless shell with a recording flow, a store
// of `entries` notebook entries and no account.
struct Program {
  std::filesystem::path dir;
  Runtime runtime{RuntimeOptions{.worker_threads = 0, .blocking_threads = 2, .clock = {}}};
  shell::HeadlessShell shell{runtime};
  std::shared_ptr<testing::RecordingFlow> flow = std::make_shared<testing::RecordingFlow>();
  std::shared_ptr<AppState> state = std::make_shared<AppState>();

  explicit Program(int entries) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    state->shell = &shell;
    state->runtime = &runtime;
    state->flow = flow;
    state->store = store::Store::open((dir / "quarn.db").string()).value();
    // Written as rows pulled from the account, in one transaction.
    std::vector<store::SyncMemo> rows;
    rows.reserve(entries);
    for (int n = 0; n < entries; ++n) rows.push_back(entry(n));
    auto applied = store::NotebookSync(state->store, [] { return kNow; }).apply_remote(rows);
    if (!applied || applied->inserted != static_cast<std::uint64_t>(entries)) {
      throw std::runtime_error("the notebook could not be filled");
    }
    shell.set_command_handler(make_command_handler(state));
  }
  ~Program() {
    shell.pump();
    state.reset();
    std::filesystem::remove_all(dir);
  }
};

void BM_SynchronousCommand(benchmark::State& state) {
  Program program(0);
  program.flow->edit([](testing::FlowScript& script) { script.panel.emplace(); });
  const nlohmann::json args = {{"pinned", true}};
  std::size_t round = 0;
  for (auto _ : state) {
    shell::InvokeAnswer answer = program.shell.invoke("panel", "panel_pin", args);
    if (!answer.ready()) state.SkipWithError("no answer");
    benchmark::DoNotOptimize(answer);
    if (++round % 4096 == 0) program.flow->clear_calls();
  }
}
BENCHMARK(BM_SynchronousCommand);

Program& large_notebook() {
  static Program program(kEntries);
  return program;
}

void list_page(benchmark::State& state, nlohmann::json args) {
  Program& program = large_notebook();
  for (auto _ : state) {
    shell::InvokeAnswer answer = program.shell.invoke("notebook", "notebook_list", args);
    while (!answer.ready()) program.shell.pump();
    if (!answer.ok()) state.SkipWithError(answer.rejection().c_str());
    benchmark::DoNotOptimize(answer.json());
  }
}

void BM_NotebookFirstPage(benchmark::State& state) {
  list_page(state, {{"query", ""}});
}
BENCHMARK(BM_NotebookFirstPage)->Unit(benchmark::kMillisecond);

void BM_NotebookPageOfOnePair(benchmark::State& state) {
  list_page(state, {{"query", ""}, {"language", "fr→de"}});
}
BENCHMARK(BM_NotebookPageOfOnePair)->Unit(benchmark::kMillisecond);

// A finished word with its sentence, an open drawer with two turns and a
// failure: every part of the view present.
core::PanelView full_word_view() {
  core::PanelState panel(7, "verpasst",
                         "Sie hat verschlafen und den ersten Zug nach Berlin verpasst.", "en",
                         "zh-Hans");
  panel.apply_update({core::LookupUpdate::Started{"de", "en", core::LookupKind::word}});
  const char* fields[] = {"verpasst",
                          "verpassen",
                          "/fɛɐ̯ˈpast/",
                          "verb",
                          "missed — here: she did not catch the first train",
                          "To fail to catch, meet or notice something, often by being late.",
                          "She overslept and missed the first train to Berlin.",
                          "Beeil dich, sonst verpassen wir den Anfang des Films!",
                          "Hurry up, or we'll miss the start of the film!",
                          "neutral"};
  for (std::size_t i = 0; i < 10; ++i) {
    panel.apply_update({core::LookupUpdate::Field{fields[i], i}});
  }
  panel.explain.open = true;
  panel.explain.turns = {{std::nullopt, "It is the past participle.\nUsed with haben."},
                         {"Why haben?", "Because verpassen takes an object."}};
  panel.explain.answer = "Separable verbs are different:\nverpassen is not one.";
  panel.explain.question = "Is it separable?";
  return core::build_panel_view(panel);
}

void BM_WriteWordPanelView(benchmark::State& state) {
  const core::PanelView view = full_word_view();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string payload = panel_model_payload(view);
    bytes = payload.size();
    benchmark::DoNotOptimize(payload);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteWordPanelView);

}  // namespace
}  // namespace quarn::app
