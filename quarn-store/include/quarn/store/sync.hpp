#pragma once
// The notebook's side of sync: what the sync engine reads and writes of the
// notebook, and nothing else of the database. The engine reaches it only
// through `SyncStore`, on the blocking pool; `NotebookSync` is the store's
// implementation.
//
// Every operation holds the store's mutex for all of its statements, and the
// ones that change several rows do so in one transaction: they change all of
// their rows or none. A failure is logged as the warning "notebook sync
// storage failed" (fields `step` and `error`) and returned, so that a failed
// pass shows as failed instead of as synced. Every id that comes in is
// brought to its stored form first; an id that is not a UUID is passed over.
//
// A row counts as changed since it was pushed when its stored `updated_at` is
// greater than the pushed one: such a row is never acknowledged, and a
// remote row never replaces a pending local row that is newer.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/store/notebook.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store {

// What applying remote rows did; on success the four add up to the rows given.
struct ApplyStats {
  std::uint64_t inserted = 0;  // new local rows
  std::uint64_t updated = 0;   // written over a local row
  std::uint64_t purged = 0;    // local rows deleted by a remote tombstone
  std::uint64_t skipped = 0;   // a bad id, a tombstone for no row, or a newer pending local row
  bool operator==(const ApplyStats&) const = default;
};

// The service folded the local row `from_id` into its row `to_id`.
struct Rekey {
  std::string from_id;
  std::string to_id;
  bool operator==(const Rekey&) const = default;
};

// What the service answered for one pushed batch, as the store records it.
struct PushResults {
  std::vector<Rekey> rekeys;           // in the service's order
  std::vector<SyncMemo> acknowledged;  // copies of the rows as they were pushed
  std::int64_t acknowledged_at = 0;
  std::vector<SyncMemo> adopted;  // the service's rows that replace local ones
};

class SyncStore {
 public:
  virtual ~SyncStore() = default;

  // The rows waiting to be pushed, tombstones included, oldest change first
  // (ties by id), at most `limit`. A row that cannot be read is logged and
  // passed over, so one bad row never holds back the others.
  virtual StoreResult<std::vector<SyncMemo>> pending_changes(std::uint64_t limit) = 0;
  // How many rows wait to be pushed, unreadable ones included.
  virtual StoreResult<std::uint64_t> pending_count() = 0;
  // The service stored these rows as pushed: each row not changed since is
  // no longer pending (`synced_at` = `at`), and such a tombstone is deleted.
  virtual StoreResult<void> mark_synced(std::span<const SyncMemo> rows, std::int64_t at) = 0;
  // Moves the row `from_id` to `to_id`: a rename when no row has `to_id`,
  // else a fold in which the newer content wins (and is then pending).
  virtual StoreResult<void> rekey(std::string_view from_id, std::string_view to_id) = 0;
  // Every row, tombstones included, waits to be pushed.
  virtual StoreResult<void> mark_all_dirty() = 0;
  // Writes rows from the service, keeping pending local rows that are newer.
  virtual StoreResult<ApplyStats> apply_remote(std::span<const SyncMemo> rows) = 0;
  // The stored pull cursor, or none.
  virtual StoreResult<std::optional<std::string>> sync_cursor() = 0;
  // Stores the cursor; none removes it, so the next pull starts over.
  virtual StoreResult<void> set_sync_cursor(std::optional<std::string_view> cursor) = 0;

  // One pulled page: its rows applied and then, when it carries one, its
  // cursor stored, in one transaction, so the cursor never moves past rows
  // that were not written.
  virtual StoreResult<ApplyStats> apply_pulled_page(
      std::span<const SyncMemo> rows, std::optional<std::string_view> next_cursor) = 0;
  // One push's answers in one transaction: every re-key, then the
  // acknowledgement, then the adopted rows. Gives the adoption's counts.
  virtual StoreResult<ApplyStats> record_push_results(const PushResults& results) = 0;
  // After a sign-in: every row waits to be pushed and the cursor is cleared,
  // in one transaction.
  virtual StoreResult<void> reset_for_sign_in() = 0;
};

// The store in its sync role.
class NotebookSync final : public SyncStore {
 public:
  // `now` stamps the rows that `apply_remote` writes; the system clock when empty.
  explicit NotebookSync(std::shared_ptr<Store> store, std::function<std::int64_t()> now = nullptr);

  StoreResult<std::vector<SyncMemo>> pending_changes(std::uint64_t limit) override;
  StoreResult<std::uint64_t> pending_count() override;
  StoreResult<void> mark_synced(std::span<const SyncMemo> rows, std::int64_t at) override;
  StoreResult<void> rekey(std::string_view from_id, std::string_view to_id) override;
  StoreResult<void> mark_all_dirty() override;
  StoreResult<ApplyStats> apply_remote(std::span<const SyncMemo> rows) override;
  StoreResult<std::optional<std::string>> sync_cursor() override;
  StoreResult<void> set_sync_cursor(std::optional<std::string_view> cursor) override;
  StoreResult<ApplyStats> apply_pulled_page(std::span<const SyncMemo> rows,
                                            std::optional<std::string_view> next_cursor) override;
  StoreResult<ApplyStats> record_push_results(const PushResults& results) override;
  StoreResult<void> reset_for_sign_in() override;

 private:
  std::shared_ptr<Store> store_;
  std::function<std::int64_t()> now_;
};

// The settings key under which the pull cursor is kept, as a JSON string.
inline constexpr std::string_view kSyncCursorKey = "sync.memo.cursor";

}  // namespace quarn::store
