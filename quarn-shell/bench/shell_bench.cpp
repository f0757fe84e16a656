// The costs a page pays for every command and every asset it loads.

#include <benchmark/benchmark.h>

#include <string>

#include "quarn/asset_pack/pack.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/shell/assets.hpp"
#include "quarn/shell/headless_shell.hpp"

namespace quarn::shell {
namespace {

// A command answered at once, from the page's invoke to its answer.
void BM_HeadlessInvokeRoundTrip(benchmark::State& state) {
  Runtime runtime;
  HeadlessShell shell(runtime);
  shell.set_command_handler([](Invocation& invocation) {
    if (invocation.command != "panel_content_size") return false;
    invocation.responder.answer("null");
    return true;
  });
  const nlohmann::json args = {{"height", 212.5}};
  for (auto _ : state) {
    auto answer = shell.invoke("panel", "panel_content_size", args);
    benchmark::DoNotOptimize(answer.ok());
  }
}
BENCHMARK(BM_HeadlessInvokeRoundTrip);

// One event to a listening page, envelope included.
void BM_HeadlessEmitToListeningPage(benchmark::State& state) {
  Runtime runtime;
  HeadlessShell shell(runtime);
  shell.invoke("panel", "shell:listen", {{"event", "panel:update"}, {"handler", 1}});
  const std::string payload = R"({"model":{"lookupId":7,"word":{"headword":"serendipity"}}})";
  for (auto _ : state) {
    shell.emit_to("panel", "panel:update", payload);
  }
  state.counters["deliveries"] = static_cast<double>(shell.page_deliveries().size());
}
BENCHMARK(BM_HeadlessEmitToListeningPage)->Iterations(20000);

// A script of the size of the largest page script (about 11.5 KB).
std::string page_sized_script() {
  std::string script = "import { el, render } from \"./ipc.js\";\n";
  for (int i = 0; script.size() < 11500; ++i) {
    script += "export function part" + std::to_string(i) +
              "(state) {\n  return el(\"div.row\", { key: state.id }, state.label ?? \"\");\n}\n";
  }
  return script;
}

// Serving one asset: the look-up, the decompression and the headers.
void BM_ServeOneAsset(benchmark::State& state) {
  using asset_pack::SourceKind;
  auto tree = *asset_pack::pack({{SourceKind::script, "ipc", "export const el = 1;"},
                                 {SourceKind::script, "panel", page_sized_script()}});
  std::vector<AssetEntry> entries;
  for (const auto& file : tree.files) {
    entries.push_back(AssetEntry{file.path, file.content_type, file.brotli, file.bytes.size()});
  }
  AssetTable table(EmbeddedAssets{entries, {}});
  const std::string path(entries.back().path);
  for (auto _ : state) {
    auto response = serve_asset(table, path, "quarn-page://localhost", "default-src 'self'");
    benchmark::DoNotOptimize(response.body.data());
  }
  state.counters["compressed_bytes"] = static_cast<double>(entries.back().brotli.size());
  state.counters["bytes"] = static_cast<double>(entries.back().size);
}
BENCHMARK(BM_ServeOneAsset);

}  // namespace
}  // namespace quarn::shell
