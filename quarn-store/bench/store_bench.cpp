// The store's hot operations on a history of 100,000 rows, each beside the
// same SQL run bare through the SQLite C API, so that the wrapper's own cost
// shows as the difference.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "history_rows.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/core/json_forms.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/settings.hpp"
#include "store_impl.hpp"

namespace quarn::store {
namespace {

constexpr int kHistoryRows = 100'000;
constexpr std::int64_t kNow = 1'800'000'000'000;

core::LookupResult word_result(const std::string& text) {
  core::LookupResult result;
  result.text = text;
  result.source_language = "en";
  result.target_language = "de";
  result.word = core::WordEntry{};
  result.word->headword = text;
  result.word->ipa = "/rʌn/";
  result.word->sense_in_context = "to move swiftly on foot, so that both feet leave the ground";
  result.word->general_meaning = "to go faster than a walk";
  result.word->example = "She runs every morning.";
  result.context_sentence = "I run to the station every day.";
  result.provider = "Quarn";
  result.created_at = kNow;
  return result;
}

// One database with 100,000 history rows, shared by every benchmark, opened
// once through the store and once as a bare connection.
struct Fixture {
  std::filesystem::path dir;
  std::shared_ptr<Store> store;
  sqlite3* bare = nullptr;

  Fixture() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarn-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    const std::string path = (dir / "quarn.db").string();
    store = Store::open(path).value();
    store->impl().with_connection([](sqlite::Connection& connection) {
      (void)connection.execute("BEGIN");
      auto insert = connection.prepare(
          "INSERT INTO history VALUES (?1, ?2, 'word', 'en', 'de', ?3, 'uia', 'app.exe', 'Title', "
          "?4, ?5, ?6)");
      for (int n = 0; n < kHistoryRows; ++n) {
        // A thousand texts, each looked up a hundred times over the last 100 days.
        core::LookupResult result = word_result("word" + std::to_string(n % 1000));
        const std::int64_t at = kNow - static_cast<std::int64_t>(n) * 86'400;
        (void)insert->bind_all({new_entry_id(), result.text, history_summary(result),
                                *result.context_sentence, at, core::lookup_result_to_json(result)});
        (void)insert->run();
        insert->reset();
      }
      (void)connection.execute("COMMIT");
    });
    (void)SettingsTable(*store).save_settings(core::Settings::defaults());
    sqlite3_open_v2(path.c_str(), &bare, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_busy_timeout(bare, 5000);
  }
  ~Fixture() {
    sqlite3_close_v2(bare);
    store.reset();
    std::filesystem::remove_all(dir);
  }
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Write benchmarks run twice: with the store's own sync mode on both
// connections (argument 1: NORMAL under WAL, which flushes only at
// checkpoints) and with syncing off (argument 0: the work of the code itself).
class SyncMode {
 public:
  explicit SyncMode(const benchmark::State& state) {
    const char* pragma =
        state.range(0) == 1 ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=OFF";
    (void)fixture().store->impl().with_connection(
        [&](sqlite::Connection& connection) { return connection.execute(pragma); });
    sqlite3_exec(fixture().bare, pragma, nullptr, nullptr, nullptr);
  }
  ~SyncMode() {
    (void)fixture().store->impl().with_connection([](sqlite::Connection& connection) {
      return connection.execute("PRAGMA synchronous=NORMAL");
    });
    sqlite3_exec(fixture().bare, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
  }
};

std::string column_text(sqlite3_stmt* statement, int column) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

void bind_text(sqlite3_stmt* statement, int position, const std::string& text) {
  sqlite3_bind_text64(statement, position, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

sqlite3_stmt* prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  return statement;
}

// ------------------------------------------------------------ recent_answer

constexpr const char* kFindSql =
    "SELECT id, result_json FROM history WHERE text = ?1 AND context_sentence IS ?2 AND "
    "source_language = ?3 AND target_language = ?4 AND created_at >= ?5 ORDER BY created_at DESC";

void BM_RecentAnswer_Store(benchmark::State& state) {
  History history(*fixture().store);
  const std::string context = "I run to the station every day.";
  for (auto _ : state) {
    auto answer = history.recent_answer("word7", context, "en", "de", kNow);
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_RecentAnswer_Store)->Unit(benchmark::kMicrosecond);

void BM_RecentAnswer_Bare(benchmark::State& state) {
  sqlite3_stmt* find = prepare(fixture().bare, kFindSql);  // kept, as the statement cache does
  const std::string context = "I run to the station every day.";
  for (auto _ : state) {
    bind_text(find, 1, "word7");
    bind_text(find, 2, context);
    bind_text(find, 3, "en");
    bind_text(find, 4, "de");
    sqlite3_bind_int64(find, 5, kNow - kStoredAnswerWindowMs);
    std::optional<core::LookupResult> answer;
    while (sqlite3_step(find) == SQLITE_ROW) {
      std::string id = column_text(find, 0);
      auto result = core::lookup_result_from_json(column_text(find, 1));
      if (result && core::is_usable_answer(*result)) {
        answer = std::move(result);
        break;
      }
    }
    sqlite3_reset(find);
    sqlite3_clear_bindings(find);
    benchmark::DoNotOptimize(answer);
  }
  sqlite3_finalize(find);
}
BENCHMARK(BM_RecentAnswer_Bare)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------------------- record

void BM_Record_Store(benchmark::State& state) {
  const SyncMode sync(state);
  History history(*fixture().store);
  // Kept across repetitions, so that every recording writes a new row.
  static std::int64_t now = kNow + 10'000'000;
  static int n = 0;
  for (auto _ : state) {
    const core::LookupResult result = word_result("store" + std::to_string(n++));
    auto id = history.record(result, CaptureMethod::Uia, {"app.exe", {}, "Title", {}}, now);
    benchmark::DoNotOptimize(id);
    now += 120'000;
  }
}
BENCHMARK(BM_Record_Store)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_Record_Bare(benchmark::State& state) {
  const SyncMode sync(state);
  sqlite3* db = fixture().bare;
  static std::int64_t now = kNow + 20'000'000;
  static int n = 0;
  for (auto _ : state) {
    const core::LookupResult result = word_result("bare" + std::to_string(n++));
    const std::string summary = history_summary(result);
    const std::string stored = core::lookup_result_to_json(result);
    if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
    }
    sqlite3_stmt* select = prepare(db,
                                   "SELECT id FROM history WHERE text = ?1 AND kind = ?2 AND "
                                   "created_at >= ?3 ORDER BY created_at DESC LIMIT 1");
    bind_text(select, 1, result.text);
    bind_text(select, 2, "word");
    sqlite3_bind_int64(select, 3, now - kRecordReuseWindowMs);
    const bool found = sqlite3_step(select) == SQLITE_ROW;
    sqlite3_finalize(select);
    if (found) {
      state.SkipWithError("a recording reused a row; the benchmark measures inserts");
    } else {
      sqlite3_stmt* insert =
          prepare(db,
                  "INSERT INTO history (id, text, kind, source_language, target_language, summary, "
                  "method, app, title, context_sentence, created_at, result_json) "
                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
      bind_text(insert, 1, new_entry_id());
      bind_text(insert, 2, result.text);
      bind_text(insert, 3, "word");
      bind_text(insert, 4, result.source_language);
      bind_text(insert, 5, result.target_language);
      bind_text(insert, 6, summary);
      bind_text(insert, 7, "uia");
      bind_text(insert, 8, "app.exe");
      bind_text(insert, 9, "Title");
      bind_text(insert, 10, *result.context_sentence);
      sqlite3_bind_int64(insert, 11, now);
      bind_text(insert, 12, stored);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError(sqlite3_errmsg(db));
      sqlite3_finalize(insert);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError(sqlite3_errmsg(db));
    }
    now += 120'000;
  }
}
BENCHMARK(BM_Record_Bare)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// --------------------------------------------------------------- recent(20)

void BM_Recent20_Store(benchmark::State& state) {
  History history(*fixture().store);
  for (auto _ : state) {
    auto entries = history.recent(20);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_Recent20_Store)->Unit(benchmark::kMicrosecond);

void BM_Recent20_Bare(benchmark::State& state) {
  sqlite3* db = fixture().bare;
  for (auto _ : state) {
    sqlite3_stmt* select =
        prepare(db,
                "SELECT id, text, kind, source_language, target_language, summary, method, app, "
                "title, context_sentence, created_at, result_json FROM history "
                "ORDER BY created_at DESC LIMIT ?1");
    sqlite3_bind_int64(select, 1, 20);
    std::vector<HistoryEntry> entries;
    while (sqlite3_step(select) == SQLITE_ROW) {
      HistoryEntry entry;
      entry.id = column_text(select, 0);
      entry.text = column_text(select, 1);
      entry.kind =
          core::lookup_kind_from_word(column_text(select, 2)).value_or(core::LookupKind::word);
      entry.source_language = column_text(select, 3);
      entry.target_language = column_text(select, 4);
      entry.summary = column_text(select, 5);
      entry.method = column_text(select, 6) == "ocr" ? CaptureMethod::Ocr : CaptureMethod::Uia;
      entry.app = column_text(select, 7);
      entry.title = column_text(select, 8);
      entry.context_sentence = column_text(select, 9);
      entry.created_at = sqlite3_column_int64(select, 10);
      entry.result_json = column_text(select, 11);
      entries.push_back(std::move(entry));
    }
    sqlite3_finalize(select);
    benchmark::DoNotOptimize(entries);
  }
}
BENCHMARK(BM_Recent20_Bare)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------ load_settings + save_settings

void BM_LoadAndSaveSettings_Store(benchmark::State& state) {
  const SyncMode sync(state);
  Store& store = *fixture().store;
  for (auto _ : state) {
    core::Settings settings = SettingsTable(store).load_settings().value();
    settings.paused_until = settings.paused_until.value_or(0) + 1;
    benchmark::DoNotOptimize(SettingsTable(store).save_settings(settings));
  }
}
BENCHMARK(BM_LoadAndSaveSettings_Store)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The same rows read and written bare, with the same JSON work in between.
void BM_LoadAndSaveSettings_Bare(benchmark::State& state) {
  const SyncMode sync(state);
  sqlite3* db = fixture().bare;
  sqlite3_stmt* upsert = prepare(db,
                                 "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT "
                                 "(key) DO UPDATE SET value = excluded.value");
  for (auto _ : state) {
    sqlite3_stmt* select = prepare(db, "SELECT key, value FROM settings");
    std::vector<std::pair<std::string, std::string>> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
      rows.emplace_back(column_text(select, 0), column_text(select, 1));
    }
    sqlite3_finalize(select);
    nlohmann::json base = core::settings_to_json(core::Settings::defaults());
    for (const auto& [key, text] : rows) {
      if (!base.contains(key)) continue;
      auto value = json::parse_to_nlohmann(text);
      if (!value) continue;
      nlohmann::json candidate = base;
      candidate[key] = std::move(*value);
      if (core::settings_from_json(candidate)) base = std::move(candidate);
    }
    core::Settings settings = core::settings_from_json(base).value();
    settings.paused_until = settings.paused_until.value_or(0) + 1;

    const nlohmann::json object = core::settings_to_json(settings);
    sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    for (const auto& [key, value] : object.items()) {
      bind_text(upsert, 1, key);
      bind_text(upsert, 2, json::write(value));
      if (sqlite3_step(upsert) != SQLITE_DONE) state.SkipWithError("bare upsert failed");
      sqlite3_reset(upsert);
      sqlite3_clear_bindings(upsert);
    }
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      state.SkipWithError("bare commit failed");
    }
  }
  sqlite3_finalize(upsert);
}
BENCHMARK(BM_LoadAndSaveSettings_Bare)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quarn::store
