// One sync pass over loopback against the service double, with a real
// notebook file: 1,000 pending rows pushed (five batches of 200), then the
// service's changes pulled in pages of 500: the 1,000 rows another device
// wrote and the 1,000 just pushed, which every pull brings back too.
//
// The time is the pass's own (set up and tear-down excluded): "store_ms" is
// the part spent in the notebook's storage on the blocking pool,
// "network_ms" the part spent in the service's calls (writing the requests,
// the exchange with the double, reading the answers) and "engine_ms" the
// rest (sorting the answers, handing work between tasks and threads).

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "quarn/base/testing/run_task.hpp"
#include "quarn/core/testing/memory_token_store.hpp"
#include "quarn/sync/api.hpp"
#include "quarn/sync/auth.hpp"
#include "quarn/sync/engine.hpp"
#include "quarn/sync/testing/notebook_file.hpp"
#include "quarn/sync/wire.hpp"
#include "quarn/tools/account_service.hpp"
#include "quarn/tools/service_double.hpp"

namespace quarn::sync {
namespace {

using Clock = std::chrono::steady_clock;
// The check after the pass compares with the text "2000", which is twice this count, so both have
// to change together.
constexpr int kRows = 1000;
// Row i is saved at kSaved + i, so the rows of one device have distinct, rising times.
constexpr std::int64_t kSaved = 1'767'000'000'000;

// Builds a UUID-shaped id whose last group is the device digit and the index padded to 11 digits:
// device 1, index 42 gives "100000000042". The group keeps its 12 characters only for a one-digit
// device.
std::string row_id(int device, int index) {
  std::string digits = std::to_string(index);
  // The subtraction is unsigned, so an index text longer than 11 characters would wrap to a huge
  // padding length.
  return "3f1c2a9e-5b7d-4c11-9e2f-" + std::to_string(device) +
         std::string(11 - digits.size(), '0') + digits;
}

// Rows of two devices with the same index differ only in id and headword; the device digit in the
// id keeps them separate rows in the notebook and in the service.
store::SyncMemo notebook_row(int device, int index) {
  store::SyncMemo row;
  row.id = row_id(device, index);
  row.headword = "serendipity " + std::to_string(device) + "-" + std::to_string(index);
  row.ipa = "ˌsɛrənˈdɪpɪti";
  row.pos = "noun";
  row.meaning = "the fact of finding interesting or valuable things by chance";
  row.context_sentence = "It was pure serendipity that we met in the old bookshop on the corner.";
  row.context_translation = "Es war reiner Zufall, dass wir uns in der alten Buchhandlung trafen.";
  row.example = "Serendipity led her to the book that changed her life.";
  row.source_language = "en";
  row.target_language = "de";
  row.source_app = "firefox.exe";
  row.source_title = "Reading list — Mozilla Firefox";
  // Notes fall on every third index and tags on every second, so a row may have both (index 6),
  // one (index 3 or 4) or neither (index 5), and the optional fields are exercised both present
  // and absent.
  if (index % 3 == 0) row.note = "Remember the bookshop.";
  if (index % 2 == 0) row.tags = std::vector<std::string>{"b2", "favourite"};
  row.updated_at = kSaved + index;
  return row;
}

// The rows as the service keeps them: the objects a push sends.
std::vector<nlohmann::json> wire_rows(const std::vector<store::SyncMemo>& rows) {
  // Goes through the real push writer and parses its text back, so the seeded objects follow the
  // wire format without a second field mapping here.
  return nlohmann::json::parse(write_push_request(rows))["items"]
      .get<std::vector<nlohmann::json>>();
}

// The notebook's storage with the time spent in it added up.
class TimedStore final : public store::SyncStore {
 public:
  explicit TimedStore(std::shared_ptr<store::SyncStore> inner) : inner_(std::move(inner)) {}
  // The sum of the call durations, not a span of the clock: two calls running at once both count
  // in full.
  double seconds() const { return static_cast<double>(nanos_.load()) * 1e-9; }

  // Runs the work at once on the calling thread, which is why the overrides may capture their
  // arguments by reference. The result is held in a variable, so the work has to return a value;
  // StoreResult<void> is one. A storage call that bypassed this would show up in engine_ms, which
  // is whatever the other two sums leave.
  template <typename Work>
  auto timed(Work work) {
    const auto start = Clock::now();
    auto result = work();
    nanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return result;
  }

  store::StoreResult<std::vector<store::SyncMemo>> pending_changes(std::uint64_t limit) override {
    return timed([&] { return inner_->pending_changes(limit); });
  }
  store::StoreResult<std::uint64_t> pending_count() override {
    return timed([&] { return inner_->pending_count(); });
  }
  store::StoreResult<void> mark_synced(std::span<const store::SyncMemo> rows,
                                       std::int64_t at) override {
    return timed([&] { return inner_->mark_synced(rows, at); });
  }
  store::StoreResult<void> rekey(std::string_view from, std::string_view to) override {
    return timed([&] { return inner_->rekey(from, to); });
  }
  store::StoreResult<void> mark_all_dirty() override {
    return timed([&] { return inner_->mark_all_dirty(); });
  }
  store::StoreResult<store::ApplyStats> apply_remote(
      std::span<const store::SyncMemo> rows) override {
    return timed([&] { return inner_->apply_remote(rows); });
  }
  store::StoreResult<std::optional<std::string>> sync_cursor() override {
    return timed([&] { return inner_->sync_cursor(); });
  }
  store::StoreResult<void> set_sync_cursor(std::optional<std::string_view> cursor) override {
    return timed([&] { return inner_->set_sync_cursor(cursor); });
  }
  // Rows and cursor are passed on in one call, as the engine gave them; splitting them into
  // apply_remote and set_sync_cursor would measure a different storage path.
  store::StoreResult<store::ApplyStats> apply_pulled_page(
      std::span<const store::SyncMemo> rows, std::optional<std::string_view> next) override {
    return timed([&] { return inner_->apply_pulled_page(rows, next); });
  }
  store::StoreResult<store::ApplyStats> record_push_results(
      const store::PushResults& results) override {
    return timed([&] { return inner_->record_push_results(results); });
  }
  store::StoreResult<void> reset_for_sign_in() override {
    return timed([&] { return inner_->reset_for_sign_in(); });
  }

 private:
  std::shared_ptr<store::SyncStore> inner_;
  // Atomic because the storage calls run on pool threads while the total is read from the
  // benchmark's thread.
  std::atomic<std::int64_t> nanos_{0};
};

// The service client with the time spent in its calls added up: writing the
// requests, the loopback exchange with the double and reading the answers.
class TimedService final : public ServiceApi {
 public:
  explicit TimedService(std::shared_ptr<const ServiceApi> inner) : inner_(std::move(inner)) {}
  double seconds() const { return static_cast<double>(nanos_.load()) * 1e-9; }

  // The sign-in and account calls are passed on untimed; only pull_memos and push_memos add to the
  // total.
  Task<ApiResult<DeviceStart>> device_sign_in_start(std::string name, std::string platform,
                                                    std::string version,
                                                    std::string challenge) const override {
    return inner_->device_sign_in_start(name, platform, version, challenge);
  }
  Task<ApiResult<DeviceExchange>> device_sign_in_exchange(std::string grant,
                                                          std::string verifier) const override {
    return inner_->device_sign_in_exchange(grant, verifier);
  }
  Task<ApiResult<Me>> fetch_me() const override { return inner_->fetch_me(); }
  Task<ApiResult<void>> device_revoke() const override { return inner_->device_revoke(); }
  Task<ApiResult<void>> device_revoke_token(std::string token) const override {
    return inner_->device_revoke_token(token);
  }
  Task<ApiResult<PullPage>> pull_memos(std::optional<std::string> cursor,
                                       std::uint64_t limit) const override {
    // The clock starts before the inner task is made, so work done while making it counts as well
    // as work done while awaiting it.
    const auto start = Clock::now();
    auto pulling = inner_->pull_memos(std::move(cursor), limit);
    ApiResult<PullPage> page = co_await std::move(pulling);
    // Reached once the answer is there, a failed one included, since failures come back as values.
    // The time suspended in the await is part of the sum, so this is elapsed time and not
    // processor time.
    add(start);
    co_return page;
  }
  Task<ApiResult<std::vector<PushOutcome>>> push_memos(
      std::vector<store::SyncMemo> rows) const override {
    const auto start = Clock::now();
    auto pushing = inner_->push_memos(std::move(rows));
    ApiResult<std::vector<PushOutcome>> outcomes = co_await std::move(pushing);
    add(start);
    co_return outcomes;
  }
  std::string service_host() const override { return inner_->service_host(); }

 private:
  void add(Clock::time_point start) const {
    nanos_ += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  }

  std::shared_ptr<const ServiceApi> inner_;
  // Mutable because the operations of ServiceApi are const, yet each timed call has to add to the
  // total.
  mutable std::atomic<std::int64_t> nanos_{0};
};

void BM_SyncPassOverLoopback(benchmark::State& state) {
  // Shared by all iterations and declared before them, so it outlives the clients and engines that
  // are handed a reference to it.
  Runtime runtime(quarn::testing::test_runtime_options());
  double store_seconds = 0;
  double pass_seconds = 0;
  double network_seconds = 0;
  // Each iteration builds its own service, notebook and engine: a finished pass leaves nothing
  // pending, so a second one on the same data would have no rows to push.
  for (auto _ : state) {
    // Set-up: a signed-in device with 1,000 unsent rows, a service holding
    // 1,000 rows from elsewhere.
    tools::ServiceDouble server;
    tools::AccountService service(server);
    auto tokens = std::make_shared<core::testing::MemoryTokenStore>();
    ApiClientConfig config;
    config.service_url = server.base_url();
    // Has to be the host in the double's address, or the client answers every operation with
    // NotConfigured.
    config.token_host = "127.0.0.1";
    // The client reads the token from this store before each request that carries it, so writing
    // the exchanged token there later is enough to sign it in.
    auto client = std::make_shared<ApiClient>(runtime, config, tokens);
    PkcePair pkce = new_pkce_verifier();
    // The order is fixed: the start registers the challenge, the approval yields the grant, and
    // the exchange proves the sign-in with the verifier of the same pair. The start's own result
    // is not looked at; the exchange is what gets checked.
    quarn::testing::run_task(runtime, [&] {
      return client->device_sign_in_start("Bench", "windows", "0.1.0", pkce.challenge);
    });
    std::string grant = service.approve_latest().value_or("");
    auto exchange = quarn::testing::run_task(
        runtime, [&] { return client->device_sign_in_exchange(grant, pkce.verifier); });
    if (!exchange) {
      state.SkipWithError("the sign-in failed");
      return;
    }
    (void)tokens->write(exchange->device_token);

    testing::NotebookFile notebook;
    // The rows are first stored as if they had come from the service and then all marked unsent;
    // marking first would find no rows to mark.
    std::vector<store::SyncMemo> local;
    for (int i = 0; i < kRows; ++i) local.push_back(notebook_row(1, i));
    (void)notebook.sync()->apply_remote(local);
    (void)notebook.sync()->mark_all_dirty();
    std::vector<store::SyncMemo> elsewhere;
    for (int i = 0; i < kRows; ++i) elsewhere.push_back(notebook_row(2, i));
    for (nlohmann::json& row : wire_rows(elsewhere)) service.put_memo(std::move(row));
    // The wrappers are kept here as well as in the engine, so that their totals can be read after
    // the pass.
    auto timed = std::make_shared<TimedStore>(notebook.sync());
    auto network = std::make_shared<TimedService>(client);
    auto engine = SyncEngine::create(runtime, timed, network);

    const auto start = Clock::now();
    auto outcome = quarn::testing::run_task(runtime, [&] { return engine->sync_once(); });
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!outcome) {
      state.SkipWithError(outcome.error().display().c_str());
      return;
    }
    // Runs outside the measured span. 2,000 is 1,000 local rows plus 1,000 from elsewhere, so the
    // pushed rows that come back in the pull must not have been stored twice.
    if (notebook.pending() != 0 || notebook.scalar("SELECT COUNT(*) FROM memo_items") != "2000") {
      state.SkipWithError("the pass did not push and pull every row");
      return;
    }
    state.SetIterationTime(seconds);
    pass_seconds += seconds;
    store_seconds += timed->seconds();
    network_seconds += network->seconds();
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["store_ms"] = store_seconds * 1000 / iterations;
  state.counters["network_ms"] = network_seconds * 1000 / iterations;
  // The remainder of the pass: 120 ms with 40 in storage and 60 in the network leaves 20. Storage
  // and network calls that overlapped would be subtracted twice and make this too small.
  state.counters["engine_ms"] =
      (pass_seconds - store_seconds - network_seconds) * 1000 / iterations;
  // Both row counts are constants, not measurements; the check in each iteration is what backs
  // them.
  state.counters["rows_pushed"] = kRows;
  state.counters["rows_pulled"] = 2 * kRows;
}
// Manual time makes the library use the seconds given to SetIterationTime; otherwise the set-up of
// each iteration would be counted too.
BENCHMARK(BM_SyncPassOverLoopback)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quarn::sync
