// The notebook's operations on 100,000 entries: saving, a page of 50, a
// search that matches 1% of the rows (also within one language pair), the
// language pairs, and exporting every entry as CSV into a file, with the peak
// of C++ heap memory the export held.

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "notebook_rows.hpp"
#include "quarn/base/testing/bench_rounds.hpp"
#include "quarn/store/export.hpp"
#include "quarn/store/notebook.hpp"
#include "store_impl.hpp"

// ------------------------------------------------- heap accounting

namespace {
std::atomic<std::int64_t> g_live_bytes{0};
std::atomic<std::int64_t> g_peak_bytes{0};

void* counted_allocation(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  const auto live = g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(block))) +
                    static_cast<std::int64_t>(malloc_usable_size(block));
  std::int64_t peak = g_peak_bytes.load();
  while (live > peak && !g_peak_bytes.compare_exchange_weak(peak, live)) {
  }
  return block;
}

void counted_release(void* block) {
  if (block == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(block)));
  std::free(block);
}
}  // namespace

void* operator new(std::size_t size) {
  return counted_allocation(size);
}
void* operator new[](std::size_t size) {
  return counted_allocation(size);
}
void operator delete(void* block) noexcept {
  counted_release(block);
}
void operator delete[](void* block) noexcept {
  counted_release(block);
}
void operator delete(void* block, std::size_t) noexcept {
  counted_release(block);
}
void operator delete[](void* block, std::size_t) noexcept {
  counted_release(block);
}

namespace quarn::store {
namespace {

constexpr int kEntries = 100'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

// Entry n: one in a hundred has "zebra" in its meaning; one in ten is
// Japanese to English, the rest spread over four more pairs.
SyncMemo entry(int n) {
  static const char* kPairs[][2] = {{"en", "de"}, {"fr", "de"}, {"es", "en"}, {"de", "en"}};
  SyncMemo memo;
  memo.id = new_entry_id();
  memo.headword = "word" + std::to_string(n);
  memo.lemma = memo.headword;
  memo.ipa = "/wɜːd/";
  memo.pos = "noun";
  memo.meaning = n % 100 == 0 ? "a striped zebra-like animal, seen in the wild"
                              : "a single distinct meaningful element of speech or writing";
  memo.general_meaning = "a unit of language";
  memo.context_sentence = "She chose every " + memo.headword + " with care, one by one.";
  memo.context_translation = "Sie wählte jedes Wort mit Bedacht, eins nach dem anderen.";
  memo.example = "Say it in a word.";
  const bool japanese = n % 10 == 0;
  memo.source_language = japanese ? "ja" : kPairs[n % 4][0];
  memo.target_language = japanese ? "en" : kPairs[n % 4][1];
  memo.source_app = "reader.exe";
  memo.source_app_name = "Reader";
  memo.source_title = "A long document - Reader";
  memo.source_url = "https://example.org/articles/" + std::to_string(n);
  if (n % 7 == 0) memo.note = "remember this one";
  memo.tags = std::vector<std::string>{"vocabulary", "week " + std::to_string(n % 52)};
  memo.updated_at = kNow - static_cast<std::int64_t>(n) * 1000;
  return memo;
}

struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<Store> store;
  std::string middle_cursor;
  std::string note_target;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    store = Store::open((dir / "quarn.db").string()).value();
    store->impl().with_connection([](sqlite::Connection& connection) {
      auto transaction = sqlite::Transaction::begin(connection).value();
      for (int n = 0; n < kEntries; ++n) {
        const SyncMemo memo = entry(n);
        (void)upsert_memo_item(connection, memo, memo.updated_at, n % 3 == 0, std::nullopt);
      }
      (void)transaction.commit();
    });
    // A cursor half-way down the list.
    NotebookQuery query;
    query.limit = kEntries / 2;
    MemoPage half = Notebook(*store).page(query).value();
    middle_cursor = half.next_cursor.value();
    note_target = half.items.front().id;
  }
  ~Fixture() {
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

void BM_SaveNewTerm(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  int n = 0;
  for (auto _ : state) {
    MemoDraft draft;
    draft.headword = "fresh" + std::to_string(n++);
    draft.meaning = "a term saved for the first time";
    draft.context_sentence = "A fresh term in a fresh sentence.";
    draft.source_language = "en";
    draft.target_language = "de";
    benchmark::DoNotOptimize(notebook.save(std::move(draft), kNow + n).value());
  }
}
BENCHMARK(BM_SaveNewTerm)->Unit(benchmark::kMicrosecond);

void BM_SaveExistingTerm(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  const SyncMemo existing = entry(4242);
  std::int64_t now = kNow;
  for (auto _ : state) {
    MemoDraft draft;
    draft.headword = existing.headword;
    draft.meaning = "a merged meaning";
    draft.context_sentence = existing.context_sentence;
    draft.source_language = existing.source_language;
    draft.target_language = existing.target_language;
    benchmark::DoNotOptimize(notebook.save(std::move(draft), ++now).value());
  }
}
BENCHMARK(BM_SaveExistingTerm)->Unit(benchmark::kMicrosecond);

// Argument 1 runs each read right after a write, as the notebook page reads
// after every save, so nothing cached is reused; 0 repeats the same read on
// an unchanged notebook, as paging through one listing does.
void write_between_reads(benchmark::State& state, Notebook& notebook) {
  if (state.range(0) == 0) return;
  state.PauseTiming();
  (void)notebook.update_note(fixture().note_target, "touched", kNow);
  state.ResumeTiming();
}

void BM_FirstPageOf50(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  for (auto _ : state) {
    write_between_reads(state, notebook);
    benchmark::DoNotOptimize(notebook.page(NotebookQuery{}).value());
  }
}
BENCHMARK(BM_FirstPageOf50)->ArgName("after_write")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_MiddlePageOf50(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  NotebookQuery query;
  query.cursor = fixture().middle_cursor;
  for (auto _ : state) {
    write_between_reads(state, notebook);
    benchmark::DoNotOptimize(notebook.page(query).value());
  }
}
BENCHMARK(BM_MiddlePageOf50)->ArgName("after_write")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_SearchMatchingOnePercent(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  NotebookQuery query;
  query.text = "ZEBRA";
  std::uint64_t total = 0;
  for (auto _ : state) {
    write_between_reads(state, notebook);
    MemoPage page = notebook.page(query).value();
    total = page.total;
    benchmark::DoNotOptimize(page);
  }
  state.counters["matches"] = static_cast<double>(total);
}
BENCHMARK(BM_SearchMatchingOnePercent)
    ->ArgName("after_write")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// The same search within the one pair (a tenth of the rows) that holds it.
void BM_SearchWithinOnePair(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  NotebookQuery query;
  query.text = "ZEBRA";
  query.language = "ja→en";
  for (auto _ : state) {
    write_between_reads(state, notebook);
    benchmark::DoNotOptimize(notebook.page(query).value());
  }
}
BENCHMARK(BM_SearchWithinOnePair)
    ->ArgName("after_write")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

void BM_LanguagePairs(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  for (auto _ : state) {
    write_between_reads(state, notebook);
    benchmark::DoNotOptimize(notebook.language_pairs().value());
  }
}
BENCHMARK(BM_LanguagePairs)->ArgName("after_write")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Exports into a file; argument 0 exports every entry, 1 only the tenth that
// is Japanese to English, so the two peaks show whether memory follows size.
void BM_ExportCsvToFile(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  const std::string path = (fixture().dir / "export.csv").string();
  const std::optional<std::string_view> language =
      state.range(0) == 0 ? std::nullopt : std::optional<std::string_view>("ja→en");
  std::int64_t peak = 0;
  ExportSummary summary;
  for (auto _ : state) {
    const std::int64_t before = g_live_bytes.load();
    g_peak_bytes.store(before);
    summary = write_notebook_export(notebook, path, ExportFormat::Csv, "", language).value();
    peak = std::max(peak, g_peak_bytes.load() - before);
  }
  state.counters["entries"] = static_cast<double>(summary.entries);
  state.counters["file_MB"] = static_cast<double>(summary.bytes) / 1e6;
  state.counters["peak_heap_KB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_ExportCsvToFile)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quarn::testing::bench_rounds(5));

// For comparison: every row in memory, then the whole text.
void BM_ExportCsvInMemory(benchmark::State& state) {
  Notebook notebook(*fixture().store);
  std::int64_t peak = 0;
  for (auto _ : state) {
    const std::int64_t before = g_live_bytes.load();
    g_peak_bytes.store(before);
    const std::string text =
        export_notebook(notebook.export_rows("", std::nullopt).value(), ExportFormat::Csv);
    benchmark::DoNotOptimize(text.data());
    peak = std::max(peak, g_peak_bytes.load() - before);
  }
  state.counters["peak_heap_KB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK(BM_ExportCsvInMemory)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(quarn::testing::bench_rounds(3));

}  // namespace
}  // namespace quarn::store
