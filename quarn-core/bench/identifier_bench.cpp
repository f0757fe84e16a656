// Accuracy and speed of language detection on short snippets (1 to 12 words)
// cut from the tuning and the held-out corpus (tests/data/langid), and on the
// everyday texts there. The accuracy benchmarks print a table per language
// and one per snippet length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "../tests/langid_corpus.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/language.hpp"

namespace quarn::core {
namespace {

constexpr std::size_t kMaxWords = 12;
constexpr std::size_t kPerCell = 40;

struct Tally {
  int right = 0;
  int total = 0;
  void add(bool ok) {
    right += ok;
    ++total;
  }
  void add(const Tally& other) {
    right += other.right;
    total += other.total;
  }
  double percent() const { return total == 0 ? 0.0 : 100.0 * right / total; }
};

// Right answers per language and length, and per length.
struct Tallies {
  std::map<std::string, std::map<std::size_t, Tally>> by_tag;
  std::map<std::size_t, Tally> by_length;

  void add(const langid::Snippet& snippet, bool right) {
    by_tag[snippet.tag][snippet.words].add(right);
    by_length[snippet.words].add(right);
  }
};

// The tallies of several lengths added up.
Tally total_of(const std::map<std::size_t, Tally>& by_length) {
  Tally all;
  for (const auto& [words, tally] : by_length) all.add(tally);
  return all;
}

// 0: held-out, 1: tuning, 2: held-out with decomposed accents (NFD), as some
// applications and documents hand text over.
const char* set_name(std::int64_t set) {
  return set == 1 ? "tuning" : "heldout";
}

std::string decomposed(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  nfd->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                     nullptr, status);
  return U_SUCCESS(status) ? out : text;
}

void print_tables(const char* set,
                  const std::map<std::string, std::map<std::size_t, Tally>>& by_tag,
                  const std::map<std::size_t, Tally>& by_length) {
  std::printf("\n%s set: detection right, %% per language\n", set);
  std::printf("| tag | snippets | all | 1 w | 2 w | 3 w | 5 w | 8 w | 12 w |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  for (const auto& [tag, lengths] : by_tag) {
    const Tally all = total_of(lengths);
    auto at = [&](std::size_t words) {
      const auto found = lengths.find(words);
      return found == lengths.end() ? 0.0 : found->second.percent();
    };
    std::printf("| %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f |\n", tag.c_str(),
                all.total, all.percent(), at(1), at(2), at(3), at(5), at(8), at(12));
  }
  std::printf("\n%s set: detection right, %% per snippet length\n", set);
  std::printf("| words | snippets | right %% |\n|---|---|---|\n");
  for (const auto& [words, tally] : by_length) {
    std::printf("| %zu | %d | %.1f |\n", words, tally.total, tally.percent());
  }
}

void BM_DetectionAccuracy(benchmark::State& state) {
  const char* set = set_name(state.range(0));
  std::vector<langid::Snippet> snippets =
      langid::cut_snippets(langid::load_set(set), kMaxWords, kPerCell);
  if (snippets.empty()) {
    state.SkipWithError("no declaration or message corpus");
    return;
  }
  if (state.range(0) == 2) {
    for (langid::Snippet& snippet : snippets) snippet.text = decomposed(snippet.text);
  }
  Tallies tallies;
  for (auto _ : state) {
    tallies = {};
    for (const langid::Snippet& snippet : snippets) {
      tallies.add(snippet, same_language(detect_language(snippet.text).value_or("-"), snippet.tag));
    }
  }
  print_tables(state.range(0) == 2 ? "heldout-nfd" : set, tallies.by_tag, tallies.by_length);
  const Tally all = total_of(tallies.by_length);
  state.counters["right"] = all.percent() / 100.0;
  state.counters["snippets"] = all.total;
  state.SetLabel(state.range(0) == 2 ? "heldout-nfd" : set);
}
BENCHMARK(BM_DetectionAccuracy)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// Everyday texts: 0 the held-out set, 1 the tuning set, 2 the hand-written
// short texts (tests/data/short_texts.tsv); 3 the held-out set as a reader
// of each text's language (answered in English) looks it up, 4 as a reader
// of English and Chinese only does.
const char* everyday_name(std::int64_t set) {
  static constexpr const char* kNames[] = {"everyday-heldout", "everyday-tuning", "short-texts",
                                           "everyday-heldout, reader of the language",
                                           "everyday-heldout, reader of en and zh only"};
  return kNames[set];
}

std::vector<std::string> reader_languages(std::int64_t set, const std::string& tag) {
  if (set == 3) return {tag, "en"};
  if (set == 4) return {"en", "zh-Hans"};
  return {};
}

void print_everyday_tables(const char* set,
                           const std::map<std::string, std::map<std::size_t, Tally>>& by_tag,
                           const std::map<std::size_t, Tally>& by_length) {
  std::printf("\n%s: detection right, %% per language\n", set);
  std::printf(
      "| tag | texts | all | 1 w | 2 w | 3-5 w | 6-12 w |\n|---|---|---|---|---|---|---|\n");
  for (const auto& [tag, lengths] : by_tag) {
    const Tally all = total_of(lengths);
    Tally bands[4];
    for (const auto& [words, tally] : lengths) {
      bands[words == 1 ? 0 : words == 2 ? 1 : words <= 5 ? 2 : 3].add(tally);
    }
    std::printf("| %s | %d | %.1f |", tag.c_str(), all.total, all.percent());
    for (const Tally& band : bands) {
      if (band.total == 0) {
        std::printf(" - |");
      } else {
        std::printf(" %.1f |", band.percent());
      }
    }
    std::printf("\n");
  }
  std::printf("\n%s: detection right, %% per length\n", set);
  std::printf("| words | texts | right %% |\n|---|---|---|\n");
  for (const auto& [words, tally] : by_length) {
    std::printf("| %zu | %d | %.1f |\n", words, tally.total, tally.percent());
  }
  const Tally all = total_of(by_length);
  std::printf("| all | %d | %.1f |\n", all.total, all.percent());
}

void BM_EverydayAccuracy(benchmark::State& state) {
  const char* set = everyday_name(state.range(0));
  const std::int64_t which = state.range(0);
  const std::vector<langid::Snippet> texts =
      which == 2 ? langid::load_short_texts() : langid::load_everyday(set_name(which));
  if (texts.empty()) {
    state.SkipWithError("no everyday corpus");
    return;
  }
  Tallies tallies;
  for (auto _ : state) {
    tallies = {};
    for (const langid::Snippet& text : texts) {
      const std::vector<std::string> user = reader_languages(which, text.tag);
      tallies.add(text, same_language(detect_language(text.text, user).value_or("-"), text.tag));
    }
  }
  print_everyday_tables(set, tallies.by_tag, tallies.by_length);
  const Tally all = total_of(tallies.by_length);
  state.counters["right"] = all.percent() / 100.0;
  state.counters["texts"] = all.total;
  state.SetLabel(set);
}
BENCHMARK(BM_EverydayAccuracy)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kMillisecond);

// Sentences with names (tests/data/langid/names-*.tsv): 0 the held-out set,
// 1 the tuning set, 2 the held-out set as a reader of each text's language
// and English looks it up. Whole sentences, by their number of words.
const char* names_name(std::int64_t set) {
  static constexpr const char* kNames[] = {"names-heldout", "names-tuning",
                                           "names-heldout, reader of the language and en"};
  return kNames[set];
}

struct Band {
  const char* label;
  std::size_t first;
  std::size_t last;
};
constexpr Band kNameBands[] = {{"2 w", 2, 2},         {"3-4 w", 3, 4},     {"5-8 w", 5, 8},
                               {"9-12 w", 9, 12},     {"13-20 w", 13, 20}, {"21+ w", 21, SIZE_MAX},
                               {"5+ w", 5, SIZE_MAX}, {"all", 0, SIZE_MAX}};

Tally band_of(const std::map<std::size_t, Tally>& by_length, const Band& band) {
  Tally tally;
  for (const auto& [words, counted] : by_length) {
    if (words >= band.first && words <= band.last) tally.add(counted);
  }
  return tally;
}

void print_names_tables(const char* set,
                        const std::map<std::string, std::map<std::size_t, Tally>>& by_tag,
                        const std::map<std::string, std::map<std::string, int>>& taken) {
  std::printf("\n%s: detection right, %% per language and length\n| tag |", set);
  for (const Band& band : kNameBands) std::printf(" %s |", band.label);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < std::size(kNameBands); ++i) std::printf("---|");
  std::printf("\n");
  for (const auto& [tag, lengths] : by_tag) {
    std::printf("| %s |", tag.c_str());
    for (const Band& band : kNameBands) {
      const Tally tally = band_of(lengths, band);
      if (tally.total == 0) {
        std::printf(" - |");
      } else {
        std::printf(" %.1f (%d) |", tally.percent(), tally.total);
      }
    }
    std::printf("\n");
  }
  for (const auto& [tag, answers] : taken) {
    std::printf("%s taken for:", tag.c_str());
    for (const auto& [answer, count] : answers) std::printf(" %s %d", answer.c_str(), count);
    std::printf("\n");
  }
}

void BM_NamesAccuracy(benchmark::State& state) {
  const std::int64_t which = state.range(0);
  const char* set = names_name(which);
  const std::vector<langid::Snippet> texts = langid::load_names(which == 1 ? "tuning" : "heldout");
  if (texts.empty()) {
    state.SkipWithError("no corpus of sentences with names");
    return;
  }
  Tallies tallies;
  std::map<std::string, std::map<std::string, int>> taken;  // tag -> wrong answer -> count
  for (auto _ : state) {
    tallies = {};
    taken.clear();
    for (const langid::Snippet& text : texts) {
      std::vector<std::string> user;
      if (which == 2) user = {text.tag, "en"};
      const std::string answer = detect_language(text.text, user).value_or("-");
      const bool right = same_language(answer, text.tag);
      tallies.add(text, right);
      if (!right) ++taken[text.tag][answer];
    }
  }
  print_names_tables(set, tallies.by_tag, taken);
  const Tally all = total_of(tallies.by_length);
  state.counters["right"] = all.percent() / 100.0;
  state.counters["texts"] = all.total;
  state.SetLabel(set);
}
BENCHMARK(BM_NamesAccuracy)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond);

// What the single words of the everyday texts were taken for, per language
// (0: held-out, 1: tuning): the misses most worth mending, largest first.
void BM_EverydaySingleWordMisses(benchmark::State& state) {
  const char* set = set_name(state.range(0));
  const std::vector<langid::Snippet> texts = langid::load_everyday(set, 1);
  if (texts.empty()) {
    state.SkipWithError("no everyday corpus");
    return;
  }
  std::map<std::pair<std::string, std::string>, int> taken;  // (tag, answer) -> misses
  Tally all;
  for (auto _ : state) {
    taken.clear();
    all = {};
    for (const langid::Snippet& text : texts) {
      const std::string answer = detect_language(text.text).value_or("-");
      const bool right = same_language(answer, text.tag);
      all.add(right);
      if (!right) ++taken[{text.tag, answer}];
    }
  }
  std::vector<std::pair<int, std::string>> rows;
  for (const auto& [pair, misses] : taken)
    rows.emplace_back(misses, pair.first + " | " + pair.second);
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  std::printf("\neveryday-%s, single words: %d of %d missed; taken for, most often first\n", set,
              all.total - all.right, all.total);
  std::printf("| tag | taken for | misses |\n|---|---|---|\n");
  for (std::size_t i = 0; i < rows.size() && i < 40; ++i) {
    std::printf("| %s | %d |\n", rows[i].second.c_str(), rows[i].first);
  }
  state.counters["right"] = all.percent() / 100.0;
  state.SetLabel(set);
}
BENCHMARK(BM_EverydaySingleWordMisses)
    ->DenseRange(0, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The whole detection of a 3-word snippet, averaged over the held-out
// snippets of every language: 0 without the user's languages, 1 as a reader
// of English and German (answered in English).
void BM_DetectThreeWords(benchmark::State& state) {
  const std::vector<std::string> user = state.range(0) == 1
                                            ? std::vector<std::string>{"en", "de", "en", "de"}
                                            : std::vector<std::string>{};
  std::vector<std::string> texts;
  for (langid::Snippet& snippet : langid::cut_snippets(langid::load_set("heldout"), 3, 4)) {
    if (snippet.words == 3) texts.push_back(std::move(snippet.text));
  }
  if (texts.empty()) {
    state.SkipWithError("no held-out corpus");
    return;
  }
  benchmark::DoNotOptimize(detect_language(texts.front()));  // build the identifier first
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(detect_language(texts[next], user));
    next = (next + 1) % texts.size();
  }
  state.SetLabel(std::to_string(texts.size()) + " snippets" +
                 (user.empty() ? "" : ", reader of en and de"));
}
BENCHMARK(BM_DetectThreeWords)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// One engine alone on the same snippets, to see where the time goes.
void BM_IdentifyThreeWords(benchmark::State& state) {
  const auto engine = static_cast<IdentifierEngine>(state.range(0));
  const LanguageIdentifier& identifier = language_identifier(engine);
  std::vector<std::string> texts;
  for (langid::Snippet& snippet : langid::cut_snippets(langid::load_set("heldout"), 3, 4)) {
    if (snippet.words == 3) texts.push_back(std::move(snippet.text));
  }
  if (texts.empty()) {
    state.SkipWithError("no held-out corpus");
    return;
  }
  benchmark::DoNotOptimize(identifier.identify(texts.front(), std::nullopt));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(identifier.identify(texts[next], std::nullopt));
    next = (next + 1) % texts.size();
  }
  static constexpr const char* kNames[] = {"n-gram", "compact", "combined"};
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_IdentifyThreeWords)
    ->Arg(static_cast<int>(IdentifierEngine::NGram))
    ->Arg(static_cast<int>(IdentifierEngine::Compact))
    ->Arg(static_cast<int>(IdentifierEngine::Combined))
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::core
