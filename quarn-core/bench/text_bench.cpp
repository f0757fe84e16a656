// Speed of the text rules and detection, and the accuracy of the language
// identifier's engines on short real texts (tests/data/short_texts.tsv).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "quarn/base/utf8.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/segment.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

// Pure ASCII, so its byte count is also its character count.
const std::string kEnglishSentence =
    "When the committee finally published its report on the state of the river, most readers "
    "were surprised to learn that the water had become cleaner over the last decade, although "
    "the fish that once lived there in great numbers have not yet returned to the upper reaches "
    "of the valley.";

// Runs the steps in sequence: classification and detection both work on the normalized text, not
// on the raw sentence. The label gives the size of the raw sentence.
void BM_CleanClassifyDetect(benchmark::State& state) {
  for (auto _ : state) {
    std::string clean = normalize_text(kEnglishSentence);
    benchmark::DoNotOptimize(classify_text(clean));
    benchmark::DoNotOptimize(detect_language(clean));
  }
  state.SetLabel(std::to_string(kEnglishSentence.size()) + " bytes");
}
BENCHMARK(BM_CleanClassifyDetect);

// The three steps alone, to see where the time goes.
void BM_Step(benchmark::State& state) {
  // Prepared outside the loop so that the classify and detect cases do not pay for normalization.
  const std::string clean = normalize_text(kEnglishSentence);
  for (auto _ : state) {
    switch (state.range(0)) {
      case 0:
        benchmark::DoNotOptimize(normalize_text(kEnglishSentence));
        break;
      case 1:
        benchmark::DoNotOptimize(classify_text(clean));
        break;
      default:
        benchmark::DoNotOptimize(detect_language(clean));
    }
  }
  state.SetLabel(state.range(0) == 0 ? "clean" : state.range(0) == 1 ? "classify" : "detect");
}
// Both ends are included, giving arguments 0, 1 and 2. The switch and the label treat anything
// other than 0 and 1 as detection, so a new step needs a change in both places.
BENCHMARK(BM_Step)->DenseRange(0, 2);

void BM_ContextWindow100KB(benchmark::State& state) {
  std::string long_text;
  while (long_text.size() < 100'000) long_text += kEnglishSentence + " ";
  // The middle of the text, so there is text on both sides of the offset. The offset counts bytes
  // and could split a character if the sentence were not ASCII.
  const std::size_t offset = text::floor_char_boundary(long_text, long_text.size() / 2);
  for (auto _ : state) benchmark::DoNotOptimize(context_window(long_text, offset, 4000));
}
BENCHMARK(BM_ContextWindow100KB)->Unit(benchmark::kMicrosecond);

void BM_WordSpansChinese4000(benchmark::State& state) {
  const std::string sentence = "我们今天下午在北京大学图书馆里讨论了环境保护和经济发展之间的关系。";
  std::string paragraph;
  // Adds whole sentences while the total stays within 4000. The sentence has 33 characters, so 121
  // copies fit, giving 3993; one more would make 4026.
  while (text::count_scalars(paragraph) + text::count_scalars(sentence) <= 4000) {
    paragraph += sentence;
  }
  for (auto _ : state) benchmark::DoNotOptimize(word_spans(paragraph));
  state.SetLabel(std::to_string(text::count_scalars(paragraph)) + " characters");
}
BENCHMARK(BM_WordSpansChinese4000)->Unit(benchmark::kMicrosecond);

struct Sample {
  std::string tag;
  std::string text;
};

// Reads one sample per line, a tag and a text separated by a tab. Empty lines, lines starting with
// # and lines without a tab are skipped. If the file cannot be opened, the first getline fails and
// the result is empty.
std::vector<Sample> load_samples() {
  // QUARN_CORE_TEST_DATA: tests/data, defined by the build.
  const auto path = std::filesystem::path(QUARN_CORE_TEST_DATA) / "short_texts.tsv";
  std::ifstream in(path);
  std::vector<Sample> samples;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // Only the first tab separates; later ones stay in the text.
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    samples.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return samples;
}

// The name for labels and output. The final return covers a value that matches no enumerator,
// which the cast from a benchmark argument could produce.
const char* engine_name(IdentifierEngine engine) {
  switch (engine) {
    case IdentifierEngine::NGram:
      return "n-gram";
    case IdentifierEngine::Compact:
      return "compact";
    case IdentifierEngine::Combined:
      return "combined";
  }
  return "?";
}

// Prints, per language, how many texts the identifier alone and the whole
// detection got right with each engine, and reports the totals as counters.
void BM_IdentifierAccuracy(benchmark::State& state) {
  const auto engine = static_cast<IdentifierEngine>(state.range(0));
  const LanguageIdentifier& identifier = language_identifier(engine);
  const std::vector<Sample> samples = load_samples();
  // Sorted by tag, which fixes the order of the printed table.
  std::map<std::string, std::pair<int, int>> per_language;  // identifier, detection
  int identified = 0;
  int detected = 0;
  for (auto _ : state) {
    // Each round counts from zero, so the results describe one pass over the samples however many
    // rounds are run.
    identified = detected = 0;
    per_language.clear();
    for (const Sample& sample : samples) {
      // No answer counts as wrong, because the tag is compared only when there is one.
      auto answer = identifier.identify(sample.text, std::nullopt);
      const bool right =
          answer && same_language(identifier_language_tag(answer->language), sample.tag);
      // Detection is given the same identifier, so both scores belong to the engine under test.
      // When it finds no language, "-" takes the place of a tag in the comparison.
      const bool right_detection =
          same_language(detect_language(sample.text, identifier).value_or("-"), sample.tag);
      // A tag seen for the first time starts at 0 and 0; each bool then adds 0 or 1.
      per_language[sample.tag].first += right;
      per_language[sample.tag].second += right_detection;
      identified += right;
      detected += right_detection;
    }
  }
  std::printf("\n%s engine, %zu texts: tag identifier/detection\n", engine_name(engine),
              samples.size());
  for (const auto& [tag, counts] : per_language) {
    // The two numbers are separate counts, not a share: "fr 2/3" means the identifier got 2 French
    // texts right and detection got 3.
    std::printf("  %s %d/%d", tag.c_str(), counts.first, counts.second);
  }
  std::printf("\n");
  // A share of all samples, from 0 to 1: 90 right of 120 gives 0.75. The cast avoids integer
  // division.
  state.counters["identifier"] = static_cast<double>(identified) / samples.size();
  state.counters["detection"] = static_cast<double>(detected) / samples.size();
  state.SetLabel(engine_name(engine));
}
// One run per engine, with a single pass each, since the counts are the main result and the time
// is secondary.
BENCHMARK(BM_IdentifierAccuracy)
    ->Arg(static_cast<int>(IdentifierEngine::NGram))
    ->Arg(static_cast<int>(IdentifierEngine::Compact))
    ->Arg(static_cast<int>(IdentifierEngine::Combined))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn::core
