// Speed of the JSON writer and the strict reader on a stored lookup answer
// (about 1.5 KB, written and read back by the answer's own codec) and on a
// 1 MB document of such answers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/core/json_forms.hpp"

namespace {

using namespace quarn::json;
using quarn::core::LookupResult;

// Builds the same answer on each call, so the sizes and timings of the benchmarks rest on one
// fixed input. Its texts mix plain ASCII with IPA and Chinese, which take several bytes per
// character in UTF-8, and hold quotes and line breaks, which JSON must escape. Shortening or
// simplifying them changes what the writer and the reader are measured on.
LookupResult typical_answer() {
  LookupResult answer;
  answer.text = "run up against";
  answer.kind = quarn::core::LookupKind::phrase;
  answer.source_language = "en";
  answer.target_language = "zh-Hans";
  answer.context_sentence =
      "The project ran up against a wall of regulation when it tried to expand overseas, "
      "and the \"quick win\" its backers promised never came.";
  quarn::core::WordEntry word;
  word.headword = "run up against";
  word.lemma = "run up against";
  word.ipa = "/rʌn ʌp əˈɡɛnst/";
  word.pos = "phrasal verb";
  word.sense_in_context = "遇到（困难或阻力）；在这里指项目在海外扩张时受到大量监管规定的阻碍。";
  word.general_meaning = "to experience or be confronted by a difficulty, problem or opposition";
  word.context_translation =
      "这个项目在尝试向海外扩张时遭遇了重重监管壁垒，支持者承诺的“快速见效”从未实现。";
  word.example = "We ran up against some unexpected costs\nwhile renovating the kitchen.";
  word.example_translation = "我们在翻修厨房时遇到了一些意想不到的开销。";
  answer.word = word;
  answer.provider = "quarn-cloud";
  // Needs more than 32 bits, so a 13-digit integer is part of the measured text.
  answer.created_at = 1767225600123;
  answer.explanation =
      "“Run up against” pairs the motion verb *run* with *up against*, which pictures meeting a "
      "surface you cannot pass. It is used for obstacles that are met unexpectedly or in the "
      "course of doing something: problems, opposition, limits, rules. Compare “come up "
      "against” (nearly the same) and “run into” (more neutral, also used for meeting people). "
      "In the sentence above the obstacle is regulation: the project was moving forward and "
      "then met a barrier it could not get past easily.\n\n1. Register: neutral, common in news "
      "and business writing.\n2. Tip: the object is usually abstract — a wall, resistance, a "
      "deadline, the limits of something.";
  return answer;
}

std::string answer_text() {
  Writer out;
  quarn::core::write_lookup_result(out, typical_answer());
  // take() is called on an rvalue, so the writer is given up here and must not be used afterwards.
  return std::move(out).take();
}

// About 1 MB: an array of stored answers.
std::string megabyte_document() {
  Writer out;
  out.begin_array();
  // Built once and written repeatedly. The size is tested before each write, so the document ends
  // just past 1,048,576 bytes, by no more than about one answer and the closing bracket.
  const LookupResult answer = typical_answer();
  while (out.text().size() < (1u << 20)) quarn::core::write_lookup_result(out, answer);
  out.end_array();
  return std::move(out).take();
}

// The answer and its size are prepared before the loop. The Writer is created inside it, so each
// round starts with empty output and the cost of setting up and filling that output is timed.
void BM_WriteAnswer(benchmark::State& state) {
  const LookupResult answer = typical_answer();
  const std::size_t size = answer_text().size();
  for (auto _ : state) {
    Writer out;
    quarn::core::write_lookup_result(out, answer);
    benchmark::DoNotOptimize(out.text().data());
  }
  // Total bytes over all rounds, from which the library derives bytes per second: 1,000 rounds of
  // 1,500 bytes count as 1,500,000. The product is unsigned because size is, hence the cast to the
  // signed type that the call takes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_WriteAnswer);

// Times both halves of reading: text to value, then value to LookupResult. Both results are locals
// of the loop body, so destroying them is timed too. The text comes from answer_text(), and the
// dereference relies on it parsing.
void BM_ReadAnswer(benchmark::State& state) {
  const std::string text = answer_text();
  for (auto _ : state) {
    auto value = parse(text);
    auto answer = quarn::core::read_lookup_result(*value);
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadAnswer);

// Writes a ready nlohmann value, whereas BM_WriteAnswer goes from a LookupResult through the
// Writer. Parsing happens once before the loop and is not timed. The byte rate is based on the
// length of the source text, not of the string written.
void BM_WriteMegabyteValue(benchmark::State& state) {
  const std::string text = megabyte_document();
  const nlohmann::json value = *parse_to_nlohmann(text);
  for (auto _ : state) {
    std::string out = write(value);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteMegabyteValue)->Unit(benchmark::kMillisecond);

// Parsing alone, on the same document as BM_ReadMegabyteRecords; the difference between the two is
// roughly the cost of turning the values into answers.
void BM_ParseMegabyte(benchmark::State& state) {
  const std::string text = megabyte_document();
  for (auto _ : state) {
    auto value = parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseMegabyte)->Unit(benchmark::kMillisecond);

void BM_ReadMegabyteRecords(benchmark::State& state) {
  const std::string text = megabyte_document();
  for (auto _ : state) {
    auto value = parse(text);
    std::size_t read = 0;
    for (const Value& element : value->as_array()) {
      // has_value() adds 0 or 1, so an element that cannot be read is left out of the count and
      // does not stop the loop. Passing the count to DoNotOptimize keeps the conversions from
      // being dropped as unused.
      read += quarn::core::read_lookup_result(element).has_value();
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadMegabyteRecords)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, which runs the registered benchmarks. It has to stand outside the unnamed
// namespace, and a program can hold only one.
BENCHMARK_MAIN();
