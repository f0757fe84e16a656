// A repeated lookup answered from the memory cache, from start_lookup to Done
// received, and the memory that 200 cached answers take.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "cache.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/lookup/lookup_engine.hpp"

// Live heap bytes of this process, counted by the replaced global operators.
namespace {
std::atomic<std::int64_t> g_live_bytes{0};

void* counted_allocation(std::size_t size) {
  void* pointer = std::malloc(size == 0 ? 1 : size);
  if (!pointer) throw std::bad_alloc();
  g_live_bytes += static_cast<std::int64_t>(malloc_usable_size(pointer));
  return pointer;
}
void counted_release(void* pointer) {
  if (!pointer) return;
  g_live_bytes -= static_cast<std::int64_t>(malloc_usable_size(pointer));
  std::free(pointer);
}
}  // namespace

void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void operator delete(void* pointer) noexcept {
  counted_release(pointer);
}
void operator delete[](void* pointer) noexcept {
  counted_release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
  counted_release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
  counted_release(pointer);
}

namespace quarn::lookup {
namespace {

// A provider that answers every word at once with a full entry.
class InstantProvider final : public LookupProvider {
 public:
  std::string name() const override { return "Quarn"; }
  ProviderOperation lookup_word(const WordRequest&, StreamSink sink) const override {
    return answer(std::move(sink));
  }
  ProviderOperation translate(const TranslateRequest&, StreamSink sink) const override {
    return answer(std::move(sink));
  }
  ProviderOperation translate_page(const PageRequest&, StreamSink sink) const override {
    return answer(std::move(sink));
  }
  ProviderOperation explain(const ExplainRequest&, StreamSink sink) const override {
    return answer(std::move(sink));
  }

 private:
  static ProviderOperation answer(StreamSink sink) {
    sink({StreamEvent::Delta{
        "{\"field\":\"headword\",\"value\":\"bank\"}\n"
        "{\"field\":\"ipa\",\"value\":\"bæŋk\"}\n{\"field\":\"pos\",\"value\":\"noun\"}\n"
        "{\"field\":\"senseInContext\",\"value\":\"河岸；岸边\"}\n"
        "{\"field\":\"generalMeaning\",\"value\":\"银行；河岸；一排\"}\n"
        "{\"field\":\"contextTranslation\",\"value\":\"我坐在河岸边看着河水流过。\"}\n"
        "{\"field\":\"example\",\"value\":\"They walked along the bank.\"}\n"}});
    co_return Result<void, LookupError>();
  }
};

const LookupRequest kRequest{"bank", "I sat on the bank and watched the river go by.",
                             std::nullopt};
const AnswerLanguages kLanguages{"zh-Hans", "en"};

// Waits for the Done of one lookup; false when the stream ended without it.
bool receive_done(Receiver<LookupUpdate>& updates) {
  while (std::optional<LookupUpdate> next = updates.recv_blocking()) {
    if (std::holds_alternative<LookupUpdate::Done>(next->value)) return true;
  }
  return false;
}

void BM_CachedLookupToDone(benchmark::State& state) {
  RuntimeOptions options;
  options.worker_threads = static_cast<unsigned>(state.range(0));
  Runtime runtime(options);
  std::shared_ptr<LookupEngine> engine =
      LookupEngine::create(runtime, std::make_shared<InstantProvider>(), nullptr, nullptr);
  auto lookup_once = [&] {
    UpdateStream<LookupUpdate> stream = engine->start_lookup(kRequest, kLanguages);
    if (options.worker_threads == 0) runtime.run_until_idle();
    return receive_done(stream.updates);
  };
  if (!lookup_once()) state.SkipWithError("the first lookup gave no answer");
  for (auto _ : state) {
    if (!lookup_once()) state.SkipWithError("a cached lookup gave no Done");
  }
}
BENCHMARK(BM_CachedLookupToDone)->Arg(0)->Arg(2)->ArgName("workers")->Unit(benchmark::kMicrosecond);

// A full word answer with an explanation, about as long as real ones.
core::LookupResult realistic_answer(int number) {
  core::LookupResult answer;
  answer.text = "bank" + std::to_string(number);
  answer.kind = core::LookupKind::word;
  answer.source_language = "en";
  answer.target_language = "zh-Hans";
  answer.context_sentence =
      "We sat on the grassy bank of the river and watched the boats drift slowly past us.";
  answer.word = core::WordEntry{
      .headword = answer.text,
      .lemma = "bank",
      .ipa = "bæŋk",
      .pos = "noun",
      .sense_in_context = "河岸；岸边（河流两侧的倾斜地面）",
      .general_meaning = "银行；河岸；堤；一排，一组；（飞机的）倾斜转弯",
      .context_translation = "我们坐在长满青草的河岸上，看着船只慢慢从我们身边漂过。",
      .example = "The children ran down the bank to the water's edge.",
      .example_translation = "孩子们沿着河岸跑到水边。",
      .register_ = "neutral"};
  answer.provider = "Quarn";
  answer.created_at = 1'750'000'000'000 + number;
  std::string explanation;
  while (explanation.size() < 1500) {
    explanation += "这里的 bank 指河流两岸的斜坡地面，而不是金融机构。";
  }
  answer.explanation = explanation;
  return answer;
}

void BM_TwoHundredCachedAnswersMemory(benchmark::State& state) {
  std::vector<std::string> keys;
  std::vector<core::LookupResult> answers;
  for (int number = 0; number < 200; ++number) {
    core::LookupResult answer = realistic_answer(number);
    keys.push_back(answer_cache_key(answer.text, answer.context_sentence, "en", "zh-Hans"));
    answers.push_back(std::move(answer));
  }
  std::int64_t bytes = 0;
  for (auto _ : state) {
    std::int64_t before = g_live_bytes.load();
    {
      AnswerCache cache;
      for (std::size_t index = 0; index < keys.size(); ++index)
        cache.put(keys[index], answers[index]);
      bytes = g_live_bytes.load() - before;
      benchmark::DoNotOptimize(cache.size());
    }
  }
  state.counters["cache_bytes"] = static_cast<double>(bytes);
  state.counters["bytes_per_answer"] = static_cast<double>(bytes) / 200.0;
}
BENCHMARK(BM_TwoHundredCachedAnswersMemory)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::lookup
