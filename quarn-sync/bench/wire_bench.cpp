// Reading the service's answers and the wire's timestamps: a pull page of 500
// notebook rows read into store rows, writing a push batch of 200 rows, and
// one ISO 8601 parse or format.

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/sync/iso8601.hpp"
#include "quarn/sync/wire.hpp"
#include "wire_readers.hpp"

namespace quarn::sync {
namespace {

// A saved word as the notebook keeps it, its texts of everyday length.
store::SyncMemo notebook_row(int index) {
  store::SyncMemo row;
  // The large base keeps the last group at 12 digits without padding: index 7 gives
  // "100000000007".
  row.id = "3f1c2a9e-5b7d-4c11-9e2f-" + std::to_string(100'000'000'000 + index);
  row.headword = "serendipity";
  row.lemma = "serendipity";
  row.ipa = "ˌsɛrənˈdɪpɪti";
  row.pos = "noun";
  row.meaning = "the fact of finding interesting or valuable things by chance";
  row.general_meaning =
      "luck that takes the form of finding valuable things you were not looking for";
  row.context_sentence = "It was pure serendipity that we met in the old bookshop on the corner.";
  row.context_translation = "Es war reiner Zufall, dass wir uns in der alten Buchhandlung trafen.";
  row.example = "Serendipity led her to the book that changed her life.";
  row.example_translation = "Der Zufall führte sie zu dem Buch, das ihr Leben veränderte.";
  row.source_language = "en";
  row.target_language = "de";
  row.source_app = "firefox.exe";
  row.source_app_name = "Firefox";
  row.source_title = "Reading list — Mozilla Firefox";
  row.source_url = "https://example.com/articles/serendipity?ref=notebook";
  if (index % 3 == 0) row.note = "Remember the bookshop.";
  if (index % 2 == 0) row.tags = std::vector<std::string>{"b2", "favourite"};
  // Rows are saved 1,000 ms apart, each with its own time.
  row.updated_at = 1'709'209'845'500 + index * 1'000;
  // Every tenth row is a deleted one, 50 in a page of 500, so the reader meets both forms. Row 10
  // is saved at base + 10,000 and deleted at base + 10,500.
  if (index % 10 == 0) row.deleted_at = row.updated_at + 500;
  return row;
}

std::vector<store::SyncMemo> notebook_rows(int count) {
  std::vector<store::SyncMemo> rows;
  for (int i = 0; i < count; ++i) rows.push_back(notebook_row(i));
  return rows;
}

// Makes the page from the push writer's output, so the rows have the wire's field names and
// formats. The cursor text is fixed and does not follow `count`.
std::string pull_page_body(int count) {
  std::string batch = write_push_request(notebook_rows(count));  // {"items":[...]}
  // Cuts off the outer braces so that the items become one member of a larger object: {"items":[]}
  // has 12 characters, and the 10 from position 1 are "items":[].
  return R"({"serverTime":"2026-01-15T12:00:00.000Z",)" + batch.substr(1, batch.size() - 2) +
         R"(,"nextCursor":"c-500","hasMore":true})";
}

void BM_ReadPullPageOf500Rows(benchmark::State& state) {
  // Built once before the loop, so writing the page is not part of the reading time.
  const std::string body = pull_page_body(500);
  for (auto _ : state) {
    DecodeResult<PullPage> page = read_pull_page(body);
    // Keeps a body that the reader refuses, or reads only in part, from passing as a fast result.
    // The failure test comes first because the rows exist only in a successful result.
    if (!page || page->rows.size() != 500) state.SkipWithError("the page did not read");
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["page_bytes"] = static_cast<double>(body.size());
}
BENCHMARK(BM_ReadPullPageOf500Rows)->Unit(benchmark::kMillisecond);

void BM_WritePushBatchOf200Rows(benchmark::State& state) {
  const std::vector<store::SyncMemo> rows = notebook_rows(200);
  // Each round builds and frees the whole request text, so its allocation is part of the time.
  for (auto _ : state) benchmark::DoNotOptimize(write_push_request(rows));
}
BENCHMARK(BM_WritePushBatchOf200Rows)->Unit(benchmark::kMicrosecond);

void BM_ParseIso8601(benchmark::State& state) {
  // The texts differ in what the parser must handle: a leap day, a time before 1970, an offset
  // other than Z, and six fraction digits. The reported time is a mean over them.
  const std::vector<std::string> texts = {"2024-02-29T12:30:45.500Z", "1969-12-31T23:59:59.999Z",
                                          "2024-01-01T00:00:00+01:00",
                                          "9999-12-31T23:59:59.123456Z"};
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_iso8601_ms(texts[next]));
    next = (next + 1) % texts.size();
  }
}
BENCHMARK(BM_ParseIso8601);

void BM_FormatIso8601(benchmark::State& state) {
  std::int64_t millis = 1'709'209'845'500;
  for (auto _ : state) {
    benchmark::DoNotOptimize(format_iso8601_ms(millis));
    // Moves on by a day and 123 ms, so successive calls format different dates and milliseconds
    // instead of repeating one value.
    millis += 86'400'123;
  }
}
BENCHMARK(BM_FormatIso8601);

}  // namespace
}  // namespace quarn::sync
