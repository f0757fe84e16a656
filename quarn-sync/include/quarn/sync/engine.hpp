#pragma once
// The notebook sync engine: one background loop per engine that runs a sync
// pass at once when started, 2 s after the last of a burst of local changes,
// 300 s after a run when nothing else happened, and after a growing pause
// (10 s doubling to 600 s) when a run failed; it stops when the service no
// longer accepts the device. A pass pushes the pending rows in batches of
// 200, then pulls the service's changes in pages of 500 (`sync_once`).
//
// Runs never overlap: a run asked for while one is in progress makes the
// running one pass once more after a success. The sync status (a watch
// channel) shows what the account view needs; every status write wakes its
// subscribers.
//
// `stop_and_reset` (sign-out, a rejected device) stops the loop and any run
// in progress, whoever started it, and nothing of a stopped run is published
// after it. A sign-in's own run (`sync_now`) belongs to the same engine.
//
// Every store call runs on the runtime's blocking pool and is awaited; a
// storage failure fails the pass and shows in the status like a service
// failure. All members are safe from any thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/base/watch.hpp"
#include "quarn/store/sync.hpp"
#include "quarn/sync/api.hpp"

namespace quarn::sync {

// What a pass met: the service's failure, or the notebook's.
class SyncError : public VariantError<SyncError> {
 public:
  // The store could not read or write the notebook's sync state:
  // "Couldn't update the notebook: " + the store's text.
  struct Storage {
    std::string text;
    bool operator==(const Storage&) const = default;
  };
  // The pass ended by an exception: "Notebook sync stopped unexpectedly: " + its text.
  struct Unexpected {
    std::string text;
    bool operator==(const Unexpected&) const = default;
  };
  using Variant = std::variant<ApiError, Storage, Unexpected>;

  SyncError(ApiError error) : value_(std::move(error)) {}  // NOLINT(google-explicit-constructor)
  static SyncError storage(std::string text) { return SyncError(Storage{std::move(text)}); }
  static SyncError unexpected(std::string text) { return SyncError(Unexpected{std::move(text)}); }

  const Variant& value() const { return value_; }
  const ApiError* api() const { return get_if<ApiError>(); }
  bool is_signed_out() const { return api() != nullptr && api()->is<ApiError::SignedOut>(); }
  std::string display() const;
  bool operator==(const SyncError&) const = default;

 private:
  explicit SyncError(Storage storage) : value_(std::move(storage)) {}
  explicit SyncError(Unexpected unexpected) : value_(std::move(unexpected)) {}
  Variant value_;
};

struct SyncStatus {
  std::optional<std::int64_t> last_synced_at;  // the end of the last successful run
  std::optional<std::string> last_error;       // the last failed run's text; "Signed out"
  std::uint64_t pending = 0;                   // rows waiting to be pushed
  bool syncing = false;                        // a run is in progress
  // The last run ended because the service refused the device token that
  // was current when the run began, whose generation is `signed_out_token`.
  bool signed_out = false;
  std::uint64_t signed_out_token = 0;
  bool operator==(const SyncStatus&) const = default;
};

enum class RunOutcome {
  Synced,
  Failed,
  SignedOut,
  AlreadyRunning,  // another run was in progress; it passes once more
  Stopped,         // stop_and_reset ended the run; nothing was published
};

struct SyncEngineOptions {
  // The generation of the device token now stored (the account's); a run
  // that meets the signed-out answer signs out only when the token it began
  // with is still the current one. Always 0 when empty.
  std::function<std::uint64_t()> token_generation;
  // Batch and page sizes, and the most extra pull pages of one pass.
  std::uint64_t push_batch = 200;
  std::uint64_t pull_page = 500;
  std::uint64_t max_extra_pages = 200;
};

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  static constexpr std::chrono::seconds kPeriod{300};
  static constexpr std::chrono::seconds kQuietPeriod{2};
  static constexpr std::chrono::seconds kFirstBackoff{5};
  static constexpr std::chrono::seconds kLongestBackoff{600};

  // Starts nothing. The store outlives the engine, and so does the runtime
  // while the engine is used; the engine itself may be destroyed after it.
  static std::shared_ptr<SyncEngine> create(Runtime& runtime,
                                            std::shared_ptr<store::SyncStore> store,
                                            std::shared_ptr<const ServiceApi> service,
                                            SyncEngineOptions options = {});
  ~SyncEngine();

  SyncStatus status() const;
  // A receiver that has seen the current status and wakes on each later write.
  WatchReceiver<SyncStatus> subscribe_status() const;

  // A local change: the loop runs 2 s after the last of a burst. Never blocks.
  void request_sync();
  // The time to stamp on a local edit: the clock, or the last server time
  // seen in a pull when that is later.
  std::int64_t edit_timestamp() const;
  // What the loop waits after a failed run.
  Duration backoff() const;

  // Starts the loop unless one is running.
  void start();
  // Stops the loop (not a run that `sync_now` is making).
  void abort_task();

  // One recorded run: the pass with its status writes, back-off and log.
  Task<RunOutcome> run_and_record();
  // A recorded run, then the status; a sign-in's first sync.
  Task<SyncStatus> sync_now();
  // One pass: push, then pull. Writes no status.
  Task<Result<void, SyncError>> sync_once();

  // After a sign-in: every row waits to be pushed and the next pull starts
  // from the beginning.
  Task<void> reset_for_sign_in();
  // Sign-out: stops the loop and every run in progress, forgets the pull
  // position and clears the status.
  Task<void> stop_and_reset();

 private:
  struct State;
  class RunGuard;
  SyncEngine(Runtime& runtime, std::shared_ptr<store::SyncStore> store,
             std::shared_ptr<const ServiceApi> service, SyncEngineOptions options);

  template <typename Edit>
  void publish(std::uint64_t epoch, Edit edit);
  Task<std::optional<Result<void, SyncError>>> run_pass(std::uint64_t epoch);
  Task<Result<void, SyncError>> push_phase();
  Task<Result<void, SyncError>> pull_phase();
  static Task<void> loop(std::weak_ptr<SyncEngine> weak, Runtime& runtime,
                         WatchReceiver<std::uint64_t> trigger);

  Runtime& runtime_;
  std::shared_ptr<store::SyncStore> store_;
  std::shared_ptr<const ServiceApi> service_;
  SyncEngineOptions options_;
  std::unique_ptr<State> state_;
  WatchSender<SyncStatus> status_;
  WatchSender<std::uint64_t> trigger_;
};

// Starts the engine's loop unless one is running (`SyncEngine::start`).
void start_sync_engine(const std::shared_ptr<SyncEngine>& engine);

}  // namespace quarn::sync
