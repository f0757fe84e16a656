/*
 * Keeps the local memo store in step with the service. A pass first pushes pending rows in
 * batches, then pulls pages from the stored cursor. Passes are started by run_and_record, which
 * both the background loop and sync_now go through, and which lets one run at a time work and
 * publishes its result as the status. Store calls go to the blocking pool. A reset raises the
 * epoch, and whatever an older run still tries to publish is then dropped.
 */
#include "quarn/sync/engine.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <type_traits>
#include <vector>

#include "quarn/base/log.hpp"

namespace quarn::sync {

// Shared by the loop, direct callers and resets. The mutex guards every field and is never held
// across a co_await. Status writes are made under it too, so that an epoch check and the write it
// allows are one step.
struct SyncEngine::State {
  mutable std::mutex mutex;
  std::optional<std::int64_t> last_server_time;
  Duration backoff = kFirstBackoff;
  TaskHandle loop;
  bool starting = false;  // start() is spawning the loop
  bool running = false;
  // Set by a caller that found a run in progress; that run makes another pass if its current one
  // succeeds.
  bool rerun = false;
  // Raised by every stop_and_reset: a run of an older epoch has been stopped
  // and publishes nothing more.
  std::uint64_t epoch = 0;
  TaskHandle pass;  // the pass of the run in progress
};

namespace {

using store::SyncMemo;

constexpr std::string_view kSignedOutText = "Signed out";

// Runs a store operation on the blocking pool; any failure becomes a
// storage error of the pass (the store has logged it already).
template <typename T, typename Job>
Task<Result<T, SyncError>> stored(Runtime& runtime, Job job) {
  // Two layers can fail: the outer result says whether the job ran at all, the inner one whether
  // the store operation succeeded. Both become the same kind of error.
  Result<store::StoreResult<T>, JobError> ran = co_await runtime.run_blocking(std::move(job));
  if (!ran) co_return fail(SyncError::storage(ran.error().display()));
  if (!*ran) co_return fail(SyncError::storage(ran->error().display()));
  if constexpr (std::is_void_v<T>) {
    co_return Result<void, SyncError>();
  } else {
    co_return std::move(**ran);
  }
}

using BatchKey = std::vector<std::pair<std::string, std::int64_t>>;

// Two batches with equal keys hold the same rows, in the same order, with the same edit times. A
// row edited between two takes differs in updated_at and so counts as new work.
BatchKey batch_key(const std::vector<SyncMemo>& batch) {
  BatchKey key;
  key.reserve(batch.size());
  for (const SyncMemo& row : batch) key.emplace_back(row.id, row.updated_at);
  return key;
}

// The service's answers for one batch, as the store records them. Only
// answers about rows of the batch count; a merge must name a usable id and
// bring the service's row under that id.
store::PushResults sort_outcomes(const std::vector<SyncMemo>& batch,
                                 const std::vector<PushOutcome>& outcomes) {
  // Keyed by the normalized id, so that an answer spelling an id differently still finds its row.
  // The pointers refer into `batch`, which must stay unchanged while they are used. Rows whose id
  // can't be normalized are left out, and of two rows with the same normalized id the first is
  // kept.
  std::map<std::string, const SyncMemo*> pushed;
  for (const SyncMemo& row : batch) {
    if (std::optional<std::string> id = store::normalize_entry_id(row.id)) {
      pushed.emplace(std::move(*id), &row);
    }
  }
  auto pushed_row = [&](std::string_view id) -> const SyncMemo* {
    std::optional<std::string> normal = store::normalize_entry_id(id);
    if (!normal) return nullptr;
    auto found = pushed.find(*normal);
    return found == pushed.end() ? nullptr : found->second;
  };

  store::PushResults results;
  for (const PushOutcome& outcome : outcomes) {
    if (const auto* applied = std::get_if<PushOutcome::Applied>(&outcome.value)) {
      if (const SyncMemo* row = pushed_row(applied->id)) results.acknowledged.push_back(*row);
    } else if (const auto* stale = std::get_if<PushOutcome::Stale>(&outcome.value)) {
      // Stale means the service's row wins: it is adopted in place of the pushed one.
      if (pushed_row(stale->row.id) != nullptr) results.adopted.push_back(stale->row);
    } else if (const auto* merged = std::get_if<PushOutcome::Merged>(&outcome.value)) {
      const SyncMemo* row = pushed_row(merged->id);
      std::optional<std::string> canonical = store::normalize_entry_id(merged->canonical_id);
      // `canonical` holds a value by the time of the comparison, so a merged row with an unusable
      // id also fails it. If pushed row A was merged into B, the answer must carry a row with id
      // B; then A is rekeyed to B and that row adopted. If A and B are the same id, the row is
      // adopted without a rekey.
      if (row == nullptr || !canonical || store::normalize_entry_id(merged->row.id) != canonical) {
        continue;
      }
      std::string local = *store::normalize_entry_id(row->id);
      if (local != *canonical) results.rekeys.push_back({std::move(local), *canonical});
      results.adopted.push_back(merged->row);
    }
  }
  return results;
}

enum class Wake { elapsed, changed, closed };

Task<Wake> wait_for_change(Clock& clock, WatchReceiver<std::uint64_t>& trigger, Duration wait) {
  auto sleeping = clock.sleep(wait);
  auto changing = trigger.changed();
  // Whichever finishes first decides: index 0 is the sleep, index 1 the trigger, whose false is
  // taken to mean that the sender is gone.
  std::variant<std::monostate, bool> first = co_await (std::move(sleeping) || std::move(changing));
  if (first.index() == 0) co_return Wake::elapsed;
  co_return std::get<1>(first) ? Wake::changed : Wake::closed;
}

}  // namespace

std::string SyncError::display() const {
  if (const ApiError* error = api()) return error->display();
  if (const auto* storage = std::get_if<Storage>(&value_)) {
    return "Couldn't update the notebook: " + storage->text;
  }
  // std::get throws if the value is of another kind, so a new kind of error needs its own branch
  // above this line.
  return "Notebook sync stopped unexpectedly: " + std::get<Unexpected>(value_).text;
}

// Held from the start of a recorded run to its end, however it ends.
class SyncEngine::RunGuard {
 public:
  RunGuard(SyncEngine& engine, std::uint64_t epoch) : engine_(engine), epoch_(epoch) {}
  ~RunGuard() {
    std::lock_guard lock(engine_.state_->mutex);
    // After a reset a newer run may already own `running` and `pass`. Clearing them here would let
    // yet another run start beside it.
    if (engine_.state_->epoch != epoch_) return;  // a reset cleared the flags already
    engine_.state_->running = false;
    engine_.state_->pass = {};
    engine_.status_.send_modify([](SyncStatus& status) { status.syncing = false; });
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  SyncEngine& engine_;
  std::uint64_t epoch_;
};

SyncEngine::SyncEngine(Runtime& runtime, std::shared_ptr<store::SyncStore> store,
                       std::shared_ptr<const ServiceApi> service, SyncEngineOptions options)
    : runtime_(runtime),
      store_(std::move(store)),
      service_(std::move(service)),
      options_(std::move(options)),
      state_(std::make_unique<State>()),
      status_(watch_channel(SyncStatus{}).first),
      trigger_(watch_channel(std::uint64_t{0}).first) {
  // Without a callback the generation stays 0, so every signed-out answer counts as being about
  // the current token.
  if (!options_.token_generation) options_.token_generation = [] { return std::uint64_t{0}; };
}

std::shared_ptr<SyncEngine> SyncEngine::create(Runtime& runtime,
                                               std::shared_ptr<store::SyncStore> store,
                                               std::shared_ptr<const ServiceApi> service,
                                               SyncEngineOptions options) {
  // The engine must be owned by a shared_ptr: start() uses weak_from_this and run_pass uses
  // shared_from_this.
  return std::shared_ptr<SyncEngine>(
      new SyncEngine(runtime, std::move(store), std::move(service), std::move(options)));
}

SyncEngine::~SyncEngine() {
  TaskHandle loop;
  {
    std::lock_guard lock(state_->mutex);
    loop = std::exchange(state_->loop, {});
  }
  loop.abort();
}

SyncStatus SyncEngine::status() const {
  return status_.value();
}

WatchReceiver<SyncStatus> SyncEngine::subscribe_status() const {
  return status_.subscribe();
}

void SyncEngine::request_sync() {
  // Only raises the counter. The loop notices the change and runs after its quiet period; without
  // a loop no pass follows from this call.
  trigger_.send_modify([](std::uint64_t& count) { ++count; });
}

std::int64_t SyncEngine::edit_timestamp() const {
  const std::int64_t now = runtime_.clock().now_unix_millis();
  std::lock_guard lock(state_->mutex);
  // An edit is never stamped earlier than the last server time seen, even if this device's clock
  // is slow: a clock at 1000 with a server time of 1500 gives 1500. Before any server time is
  // known, the clock alone decides.
  return std::max(now, state_->last_server_time.value_or(now));
}

Duration SyncEngine::backoff() const {
  std::lock_guard lock(state_->mutex);
  return state_->backoff;
}

// Applies the edit only if no reset has happened since the run began. The check and the write
// share the lock under which the epoch is raised, so an old run can't write after a reset. The
// edit runs with the mutex held and must not lock it again.
template <typename Edit>
void SyncEngine::publish(std::uint64_t epoch, Edit edit) {
  std::lock_guard lock(state_->mutex);
  if (state_->epoch == epoch) status_.send_modify(std::move(edit));
}

void SyncEngine::start() {
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(state_->mutex);
    // Calling this again while a loop lives does nothing; a loop that has finished, for instance
    // after a sign-out, can be replaced.
    if (state_->starting || (state_->loop.valid() && !state_->loop.is_finished())) return;
    // Covers the gap in which the lock is free but `loop` is not yet set; without it a second call
    // could spawn a second loop.
    state_->starting = true;
    epoch = state_->epoch;
  }
  // Spawned without the lock: a spawn from a task may run the loop's first
  // steps at once, and those take the lock.
  TaskHandle started = runtime_.spawn(loop(weak_from_this(), runtime_, trigger_.subscribe()));
  {
    std::lock_guard lock(state_->mutex);
    state_->starting = false;
    // A reset while it started stops it; a run that ended it already left
    // nothing to keep.
    if (state_->epoch == epoch) {
      state_->loop = started;
      return;
    }
  }
  started.abort();
}

void start_sync_engine(const std::shared_ptr<SyncEngine>& engine) {
  engine->start();
}

// Stops the loop but, unlike stop_and_reset, leaves the epoch and the cursor alone. A run begun by
// sync_now goes on.
void SyncEngine::abort_task() {
  TaskHandle loop;
  {
    std::lock_guard lock(state_->mutex);
    loop = std::exchange(state_->loop, {});
  }
  // Called after the lock is released, because unwinding a stopped run ends in ~RunGuard, which
  // takes the same mutex.
  loop.abort();
}

Task<void> SyncEngine::loop(std::weak_ptr<SyncEngine> weak, Runtime& runtime,
                            WatchReceiver<std::uint64_t> trigger) {
  Clock& clock = runtime.clock();
  for (;;) {
    Duration wait;
    {
      // The strong reference lasts for one run only. Holding it through the wait below would let
      // the loop keep its own engine alive, and the destructor that stops the loop would never
      // run.
      std::shared_ptr<SyncEngine> engine = weak.lock();
      if (!engine) co_return;
      trigger.mark_seen();  // the coming run covers every request so far
      RunOutcome outcome = co_await engine->run_and_record();
      if (outcome == RunOutcome::SignedOut || outcome == RunOutcome::Stopped) co_return;
      // Only a failure uses the back-off. A run that found another one in progress waits the
      // normal period, like a successful one.
      wait = outcome == RunOutcome::Failed ? engine->backoff() : Duration(kPeriod);
    }
    Wake wake = co_await wait_for_change(clock, trigger, wait);
    if (wake == Wake::closed) co_return;
    // A local change: run once the changes have been quiet for 2 s.
    while (wake == Wake::changed) {
      // Each further change starts the quiet period anew: changes at 0 s, 1 s and 2.5 s lead to a
      // run at 4.5 s. A change during a back-off also ends that longer wait, so the retry then
      // comes after the quiet period.
      wake = co_await wait_for_change(clock, trigger, kQuietPeriod);
      if (wake == Wake::closed) co_return;
    }
  }
}

Task<RunOutcome> SyncEngine::run_and_record() {
  std::uint64_t epoch = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->running) {
      // The second caller doesn't wait; it leaves a note for the run in progress and returns at
      // once.
      state_->rerun = true;
      co_return RunOutcome::AlreadyRunning;
    }
    state_->running = true;
    epoch = state_->epoch;
  }
  // In place before the first co_await, so that an abort at any later point still clears the
  // flags.
  RunGuard guard(*this, epoch);
  publish(epoch, [](SyncStatus& status) { status.syncing = true; });
  // Remembered before the pass, to tell later whether a refusal concerns the token still in use.
  // If the generation was 3 here and is 4 when the refusal arrives, a new sign-in has happened and
  // the refusal is handled as an ordinary failure.
  const std::uint64_t token = options_.token_generation();

  RunOutcome outcome = RunOutcome::Synced;
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      // Must be cleared before the pass: clearing it afterwards would lose a request that came in
      // while the pass was at work.
      state_->rerun = false;
    }
    std::optional<Result<void, SyncError>> pass = co_await run_pass(epoch);
    if (!pass) co_return RunOutcome::Stopped;
    if (*pass) {
      const std::int64_t now = runtime_.clock().now_unix_millis();
      bool again = false;
      {
        std::lock_guard lock(state_->mutex);
        state_->backoff = kFirstBackoff;
      }
      publish(epoch, [now](SyncStatus& status) {
        status.last_synced_at = now;
        status.last_error.reset();
        status.signed_out = false;
      });
      {
        std::lock_guard lock(state_->mutex);
        again = state_->rerun && state_->epoch == epoch;
      }
      if (again) continue;
      outcome = RunOutcome::Synced;
      break;
    }
    const SyncError& error = pass->error();
    // A refusal of a token that a sign-in has replaced since is no verdict
    // on the device: the run fails and the next one uses the new token.
    if (error.is_signed_out() && token == options_.token_generation()) {
      log::info("notebook sync stopped: the device is signed out");
      publish(epoch, [token](SyncStatus& status) {
        status.last_error = std::string(kSignedOutText);
        status.signed_out = true;
        status.signed_out_token = token;
      });
      TaskHandle loop;
      {
        std::lock_guard lock(state_->mutex);
        // When sync_now began this run, the loop is a separate task and has to be stopped here. If
        // a reset has raised the epoch, the stored handle may belong to a newer loop, which is
        // left alone.
        if (state_->epoch == epoch) loop = std::exchange(state_->loop, {});
      }
      loop.abort();
      co_return RunOutcome::SignedOut;
    }
    Duration retry_in;
    {
      std::lock_guard lock(state_->mutex);
      // Doubled before it is used, so the first failure after a success waits twice kFirstBackoff
      // and the next four times, up to kLongestBackoff.
      state_->backoff = std::min<Duration>(state_->backoff * 2, kLongestBackoff);
      retry_in = state_->backoff;
    }
    const std::string text = error.display();
    log::warn("notebook sync failed",
              {{"error", text},
               {"retry_in", std::chrono::duration_cast<std::chrono::seconds>(retry_in)}});
    publish(epoch, [&text](SyncStatus& status) { status.last_error = text; });
    outcome = RunOutcome::Failed;
    break;
  }

  // Counted after failed runs as well, since some batches may have been recorded before the
  // failure. If counting fails, the old number stays and the outcome of the run is unchanged.
  auto count = [store = store_] { return store->pending_count(); };
  Result<std::uint64_t, SyncError> pending = co_await stored<std::uint64_t>(runtime_, count);
  if (pending) {
    const std::uint64_t rows = *pending;
    publish(epoch, [rows](SyncStatus& status) { status.pending = rows; });
  }
  co_return outcome;
}

Task<std::optional<Result<void, SyncError>>> SyncEngine::run_pass(std::uint64_t epoch) {
  // Shared with the task, which may still hold it after this frame is gone. It stays empty unless
  // sync_once returns, and that is how a stopped pass is told from a finished one.
  auto outcome = std::make_shared<std::optional<Result<void, SyncError>>>();
  auto body = [self = shared_from_this(), outcome]() -> Task<void> {
    *outcome = co_await self->sync_once();
  };
  // A task of its own lets stop_and_reset abort the pass through its handle, even when the run
  // belongs to a sync_now caller whose task the engine doesn't hold.
  TaskHandle pass = runtime_.spawn(std::move(body));
  {
    std::lock_guard lock(state_->mutex);
    if (state_->epoch == epoch) {
      state_->pass = pass;
    } else {
      // The reset came before this handle was stored and so couldn't stop the pass itself.
      pass.abort();
    }
  }
  // When the run itself is aborted (its loop stopped), its pass stops too.
  struct AbortOnExit {
    TaskHandle pass;
    ~AbortOnExit() { pass.abort(); }
  } abort_on_exit{pass};
  TaskEnd end = co_await pass.join();
  // Failed like any other pass, so that the loop goes on after its back-off.
  if (end == TaskEnd::failed) co_return fail(SyncError::unexpected(pass.failure()));
  if (end != TaskEnd::completed || !*outcome) co_return std::nullopt;  // stopped by a reset
  co_return std::move(*outcome);
}

Task<SyncStatus> SyncEngine::sync_now() {
  // If another run is in progress this returns immediately, and the status given may still say
  // syncing.
  co_await run_and_record();
  co_return status();
}

Task<void> SyncEngine::reset_for_sign_in() {
  // Works on the store alone; the loop, the epoch and the status stay as they are.
  auto reset = [store = store_] { return store->reset_for_sign_in(); };
  co_await stored<void>(runtime_, reset);  // a failure is logged by the store
}

Task<void> SyncEngine::stop_and_reset() {
  TaskHandle loop;
  TaskHandle pass;
  {
    std::lock_guard lock(state_->mutex);
    // Raised before anything is aborted, so that a run still winding down can no longer publish.
    // Its guard then skips the flags too, which is why they are cleared here.
    ++state_->epoch;
    state_->running = false;
    state_->rerun = false;
    loop = std::exchange(state_->loop, {});
    pass = std::exchange(state_->pass, {});
  }
  loop.abort();
  pass.abort();
  // With no cursor stored, the next pull asks from the beginning.
  auto clear = [store = store_] { return store->set_sync_cursor(std::nullopt); };
  co_await stored<void>(runtime_, clear);  // a failure is logged by the store
  std::lock_guard lock(state_->mutex);
  status_.send(SyncStatus{});
}

// ------------------------------------------------------------------- pass

Task<Result<void, SyncError>> SyncEngine::sync_once() {
  // Local changes go out before anything is pulled, and a failed push ends the pass without a
  // pull.
  Result<void, SyncError> pushed = co_await push_phase();
  if (!pushed) co_return pushed;
  co_return co_await pull_phase();
}

Task<Result<void, SyncError>> SyncEngine::push_phase() {
  std::optional<BatchKey> previous;
  for (;;) {
    auto take = [store = store_, limit = options_.push_batch] {
      return store->pending_changes(limit);
    };
    Result<std::vector<SyncMemo>, SyncError> batch =
        co_await stored<std::vector<SyncMemo>>(runtime_, std::move(take));
    if (!batch) co_return fail(std::move(batch.error()));
    if (batch->empty()) co_return Result<void, SyncError>();
    BatchKey key = batch_key(*batch);
    // The same rows are pending again although their results were recorded. Pushing them once more
    // could go on without end, so pushing stops here, but as a success, and the pull still takes
    // place.
    if (previous && *previous == key) {
      log::warn("notebook sync: the store did not record the last push; stopping this run");
      co_return Result<void, SyncError>();
    }

    auto pushing = service_->push_memos(*batch);
    ApiResult<std::vector<PushOutcome>> outcomes = co_await std::move(pushing);
    if (!outcomes) co_return fail(SyncError(std::move(outcomes.error())));

    store::PushResults results = sort_outcomes(*batch, *outcomes);
    // Taken before `results` is moved into the job below. It is false when no answer matched a row
    // of the batch; asking again would then probably send the same rows.
    const bool progress = !results.acknowledged.empty() || !results.adopted.empty();
    results.acknowledged_at = runtime_.clock().now_unix_millis();
    auto record = [store = store_, results = std::move(results)] {
      return store->record_push_results(results);
    };
    Result<store::ApplyStats, SyncError> recorded =
        co_await stored<store::ApplyStats>(runtime_, std::move(record));
    if (!recorded) co_return fail(std::move(recorded.error()));

    // A short batch was the last one. With push_batch at 50, 120 pending rows go out as 50, 50 and
    // 20; exactly 100 need a third take, which comes back empty.
    if (!progress || batch->size() < options_.push_batch) co_return Result<void, SyncError>();
    previous = std::move(key);
  }
}

Task<Result<void, SyncError>> SyncEngine::pull_phase() {
  auto read_cursor = [store = store_] { return store->sync_cursor(); };
  Result<std::optional<std::string>, SyncError> cursor =
      co_await stored<std::optional<std::string>>(runtime_, std::move(read_cursor));
  if (!cursor) co_return fail(std::move(cursor.error()));

  for (std::uint64_t extra_pages = 0;; ++extra_pages) {
    // The first page is not an extra one: a limit of 2 allows three pages (0, 1 and 2). Reaching
    // the limit is no error, and the pages applied so far are kept.
    if (extra_pages > options_.max_extra_pages) {
      log::warn("notebook sync: the server kept saying hasMore; stopping this pull");
      co_return Result<void, SyncError>();
    }
    auto pulling = service_->pull_memos(*cursor, options_.pull_page);
    ApiResult<PullPage> page = co_await std::move(pulling);
    if (!page) co_return fail(SyncError(std::move(page.error())));
    // A page without a server time leaves the earlier one in place.
    if (page->server_time) {
      std::lock_guard lock(state_->mutex);
      state_->last_server_time = page->server_time;
    }
    if (!page->rows.empty() || page->next_cursor) {
      // The rows are moved into the job but the cursor is copied, because it is needed again below
      // to ask for the next page. An empty page without a cursor has nothing to store and skips
      // this step.
      auto apply = [store = store_, rows = std::move(page->rows), next = page->next_cursor] {
        return store->apply_pulled_page(
            rows, next ? std::optional<std::string_view>(*next) : std::nullopt);
      };
      Result<store::ApplyStats, SyncError> applied =
          co_await stored<store::ApplyStats>(runtime_, std::move(apply));
      if (!applied) co_return fail(std::move(applied.error()));
    }
    // Without a cursor the next page is asked for from the same place.
    if (page->next_cursor) *cursor = std::move(page->next_cursor);
    if (!page->has_more) co_return Result<void, SyncError>();
  }
}

}  // namespace quarn::sync
