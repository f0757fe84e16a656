// Reading the stored settings from JSON text and applying a page's patch.

#include <benchmark/benchmark.h>

#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/core/settings.hpp"

namespace {

using quarn::core::Settings;

// Starts from default settings and fills the lists and optional-looking values, then writes them
// with the settings' own codec, so the text follows that codec's form without being kept by hand.
std::string stored_settings_text() {
  Settings settings;
  settings.answer_language = "zh-Hans";
  settings.second_answer_language = "en";
  settings.reading_languages = {"en", "ja", "fr"};
  settings.excluded_apps = {"KeePass.exe", "1Password.exe", "mstsc.exe"};
  settings.paused_until = 1'700'000'000'000;
  return quarn::json::write(quarn::core::settings_to_json(settings));
}

// Times the whole path: parse the text, build Settings, apply the patch. The patch is parsed once
// outside the loop; it holds a nested object and an array.
void BM_ReadSettingsAndApplyPatch(benchmark::State& state) {
  const std::string text = stored_settings_text();
  const nlohmann::json patch =
      nlohmann::json::parse(R"({"gestures":{"tapMode":"double"},"excludedApps":["a.exe"]})");
  for (auto _ : state) {
    auto value = quarn::json::parse_to_nlohmann(text);
    auto settings = quarn::core::settings_from_json(*value);
    auto patched = settings->apply_patch(patch);
    benchmark::DoNotOptimize(patched);
  }
}
BENCHMARK(BM_ReadSettingsAndApplyPatch)->Unit(benchmark::kMicrosecond);

void BM_ApplyPatch(benchmark::State& state) {
  // The parsed JSON is a temporary that lives until the end of this statement, long enough for
  // settings_from_json to read it. Since current is const, each round patches the same starting
  // settings.
  const Settings current =
      *quarn::core::settings_from_json(*quarn::json::parse_to_nlohmann(stored_settings_text()));
  const nlohmann::json patch = nlohmann::json::parse(R"({"gestures":{"tapMode":"double"}})");
  for (auto _ : state) {
    auto patched = current.apply_patch(patch);
    benchmark::DoNotOptimize(patched);
  }
}
BENCHMARK(BM_ApplyPatch)->Unit(benchmark::kMicrosecond);

}  // namespace
