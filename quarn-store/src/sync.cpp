#include "quarn/store/sync.hpp"

#include <algorithm>
#include <chrono>
#include <type_traits>
#include <utility>

#include "notebook_rows.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/log.hpp"
#include "quarn/store/notebook.hpp"
#include "store_impl.hpp"

namespace quarn::store {
namespace {

using sqlite::Connection;
using sqlite::Value;

const std::string kPendingRows = select_memo_items("WHERE needs_sync = 1 ORDER BY updated_at, id");
const std::string kRowById = select_memo_items("WHERE id = ?1");
constexpr std::string_view kAcknowledge =
    "UPDATE memo_items SET needs_sync = 0, synced_at = ?2 WHERE id = ?1 AND updated_at <= ?3";
constexpr std::string_view kDeleteAcknowledgedTombstone =
    "DELETE FROM memo_items WHERE id = ?1 AND deleted_at IS NOT NULL";
constexpr std::string_view kLocalVersion =
    "SELECT updated_at, needs_sync FROM memo_items WHERE id = ?1";
constexpr std::string_view kDeleteRow = "DELETE FROM memo_items WHERE id = ?1";
constexpr std::string_view kReadCursor = "SELECT value FROM settings WHERE key = ?1";
constexpr std::string_view kWriteCursor =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDeleteCursor = "DELETE FROM settings WHERE key = ?1";

// A failure and the operation it happened in, logged once the mutex is free.
struct StepError {
  std::string_view step;
  StoreError error;
};

template <typename T>
using Step = Result<T, StepError>;

// Tags a store failure with its step; passes a value through.
template <typename T>
Step<T> in_step(std::string_view step, StoreResult<T> result) {
  if (!result) return fail(StepError{step, std::move(result.error())});
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

template <typename T>
StoreResult<T> reported(Step<T> result) {
  if (!result) {
    log::warn("notebook sync storage failed",
              {{"step", result.error().step}, {"error", result.error().error.display()}});
    return fail(std::move(result.error().error));
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

std::int64_t system_now() {
  return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
}

// Runs a statement from the connection's cache with its values and no row.
StoreResult<void> run_cached(Connection& connection, std::string_view sql,
                             const std::vector<Value>& values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(StoreError(statement.error()));
  if (auto bound = (*statement)->bind_all(values); !bound) return fail(StoreError(bound.error()));
  if (auto ran = (*statement)->run(); !ran) return fail(StoreError(ran.error()));
  return {};
}

// The same for a statement that runs once per call, not once per row.
StoreResult<void> run_once(Connection& connection, std::string_view sql,
                           const std::vector<Value>& values) {
  auto statement = connection.prepare(sql);
  if (!statement) return fail(StoreError(statement.error()));
  if (auto bound = statement->bind_all(values); !bound) return fail(StoreError(bound.error()));
  if (auto ran = statement->run(); !ran) return fail(StoreError(ran.error()));
  return {};
}

StoreResult<sqlite::Transaction> begin(Connection& connection) {
  auto transaction = sqlite::Transaction::begin(connection);
  if (!transaction) return fail(StoreError(transaction.error()));
  return std::move(*transaction);
}

StoreResult<void> commit(sqlite::Transaction& transaction) {
  if (auto committed = transaction.commit(); !committed) {
    return fail(StoreError(committed.error()));
  }
  return {};
}

// The row with exactly this id, tombstones included.
StoreResult<std::optional<MemoItem>> row_by_id(Connection& connection, const std::string& id) {
  auto rows = query_memo_items(connection, kRowById, {id});
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<MemoItem>();
  return std::optional<MemoItem>(std::move(rows->front()));
}

SyncMemo sync_part(MemoItem item) {
  return static_cast<SyncMemo&&>(std::move(item));
}

StoreResult<std::vector<SyncMemo>> read_pending(Connection& connection, std::uint64_t limit) {
  std::vector<SyncMemo> rows;
  if (limit == 0) return rows;
  auto select = connection.cached(kPendingRows);
  if (!select) return fail(StoreError(select.error()));
  while (rows.size() < limit) {
    auto step = (*select)->step();
    if (!step) return fail(StoreError(step.error()));
    if (!*step) break;
    auto item = memo_item_from_row(**select);
    if (item) {
      rows.push_back(sync_part(std::move(*item)));
      continue;
    }
    // Left pending (and counted), so the notebook still shows it waiting.
    auto id = (*select)->text(0);
    log::warn("notebook sync passed over a row it cannot read",
              {{"id", id ? *id : std::string("?")}, {"error", item.error().display()}});
  }
  return rows;
}

StoreResult<std::uint64_t> count_pending(Connection& connection) {
  auto count = connection.prepare("SELECT COUNT(*) FROM memo_items WHERE needs_sync = 1");
  if (!count) return fail(StoreError(count.error()));
  auto row = count->step();
  if (!row) return fail(StoreError(row.error()));
  if (!*row) return fail(StoreError(sqlite::SqliteError::layer("COUNT(*) returned no row")));
  auto total = count->integer(0);
  if (!total) return fail(StoreError(total.error()));
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0));
}

StoreResult<void> acknowledge(Connection& connection, std::span<const SyncMemo> rows,
                              std::int64_t at) {
  for (const SyncMemo& row : rows) {
    std::optional<std::string> id = normalize_entry_id(row.id);
    if (!id) continue;
    if (auto marked = run_cached(connection, kAcknowledge, {*id, at, row.updated_at}); !marked) {
      return marked;
    }
    if (connection.changes() == 0) continue;  // changed since the push, or gone
    if (auto purged = run_cached(connection, kDeleteAcknowledgedTombstone, {*id}); !purged) {
      return purged;
    }
  }
  return {};
}

// Both ids already in their stored form and different.
StoreResult<void> move_row(Connection& connection, const std::string& from_id,
                           const std::string& to_id, std::int64_t now) {
  auto from = row_by_id(connection, from_id);
  if (!from) return fail(from.error());
  if (!*from) return {};
  auto to = row_by_id(connection, to_id);
  if (!to) return fail(to.error());
  if (!*to)
    return run_once(connection, "UPDATE memo_items SET id = ?2 WHERE id = ?1", {from_id, to_id});
  if ((*to)->updated_at < (*from)->updated_at) {
    // The local content is newer: it lives on under the service's id and
    // goes to the service with the next push.
    SyncMemo folded = sync_part(std::move(**from));
    folded.id = to_id;
    if (auto written = upsert_memo_item(connection, folded, std::nullopt, true, now); !written) {
      return written;
    }
  }
  return run_once(connection, kDeleteRow, {from_id});
}

struct LocalVersion {
  std::int64_t updated_at = 0;
  bool pending = false;
};

StoreResult<std::optional<LocalVersion>> local_version(Connection& connection,
                                                       const std::string& id) {
  auto select = connection.cached(kLocalVersion);
  if (!select) return fail(StoreError(select.error()));
  if (auto bound = (*select)->bind_all({id}); !bound) return fail(StoreError(bound.error()));
  auto row = (*select)->step();
  if (!row) return fail(StoreError(row.error()));
  if (!*row) return std::optional<LocalVersion>();
  auto updated_at = (*select)->integer(0);
  if (!updated_at) return fail(StoreError(updated_at.error()));
  auto needs_sync = (*select)->integer(1);
  if (!needs_sync) return fail(StoreError(needs_sync.error()));
  return std::optional<LocalVersion>(LocalVersion{*updated_at, *needs_sync != 0});
}

StoreResult<ApplyStats> apply_rows(Connection& connection, std::span<const SyncMemo> rows,
                                   std::int64_t now) {
  ApplyStats stats;
  for (const SyncMemo& remote : rows) {
    std::optional<std::string> id = normalize_entry_id(remote.id);
    if (!id) {
      ++stats.skipped;
      continue;
    }
    auto local = local_version(connection, *id);
    if (!local) return fail(local.error());
    const bool tombstone = remote.deleted_at.has_value();
    if (!*local) {
      if (tombstone) {
        ++stats.skipped;
        continue;
      }
      SyncMemo row = remote;
      row.id = *id;
      if (auto written = upsert_memo_item(connection, row, row.updated_at, false, now); !written) {
        return fail(written.error());
      }
      ++stats.inserted;
      continue;
    }
    if ((*local)->pending && (*local)->updated_at > remote.updated_at) {
      ++stats.skipped;  // the newer local change waits for its push
      continue;
    }
    if (tombstone) {
      if (auto deleted = run_cached(connection, kDeleteRow, {*id}); !deleted) {
        return fail(deleted.error());
      }
      ++stats.purged;
      continue;
    }
    SyncMemo row = remote;
    row.id = *id;
    if (auto written = upsert_memo_item(connection, row, std::nullopt, false, now); !written) {
      return fail(written.error());
    }
    ++stats.updated;
  }
  return stats;
}

StoreResult<std::optional<std::string>> read_cursor(Connection& connection) {
  auto select = connection.prepare(kReadCursor);
  if (!select) return fail(StoreError(select.error()));
  if (auto bound = select->bind_all({std::string(kSyncCursorKey)}); !bound) {
    return fail(StoreError(bound.error()));
  }
  auto row = select->step();
  if (!row) return fail(StoreError(row.error()));
  if (!*row) return std::optional<std::string>();
  auto text = select->text(0);
  if (!text) return fail(StoreError(text.error()));
  auto value = json::parse(*text);
  if (!value) return fail(StoreError::json(value.error().display()));
  if (!value->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(value->as_string());
}

StoreResult<void> write_cursor(Connection& connection, std::optional<std::string_view> cursor) {
  if (!cursor) return run_once(connection, kDeleteCursor, {std::string(kSyncCursorKey)});
  std::string value;
  json::append_string(value, *cursor);
  return run_once(connection, kWriteCursor, {std::string(kSyncCursorKey), std::move(value)});
}

std::string stats_text(const ApplyStats& stats) {
  return "ApplyStats { inserted: " + std::to_string(stats.inserted) +
         ", updated: " + std::to_string(stats.updated) +
         ", purged: " + std::to_string(stats.purged) +
         ", skipped: " + std::to_string(stats.skipped) + " }";
}

void log_stats(std::string_view message, const ApplyStats& stats) {
  if (log::enabled(log::Level::Debug)) log::debug(message, {{"stats", stats_text(stats)}});
}

}  // namespace

NotebookSync::NotebookSync(std::shared_ptr<Store> store, std::function<std::int64_t()> now)
    : store_(std::move(store)), now_(now ? std::move(now) : system_now) {}

StoreResult<std::vector<SyncMemo>> NotebookSync::pending_changes(std::uint64_t limit) {
  return reported(store_->impl().with_connection([&](Connection& connection) {
    return in_step("pending_changes", read_pending(connection, limit));
  }));
}

StoreResult<std::uint64_t> NotebookSync::pending_count() {
  return reported(store_->impl().with_connection(
      [&](Connection& connection) { return in_step("pending_count", count_pending(connection)); }));
}

StoreResult<void> NotebookSync::mark_synced(std::span<const SyncMemo> rows, std::int64_t at) {
  return reported(store_->impl().with_connection([&](Connection& connection) -> Step<void> {
    auto transaction = in_step("mark_synced", begin(connection));
    if (!transaction) return fail(transaction.error());
    if (auto marked = in_step("mark_synced", acknowledge(connection, rows, at)); !marked) {
      return marked;
    }
    return in_step("mark_synced", commit(*transaction));
  }));
}

StoreResult<void> NotebookSync::rekey(std::string_view from_id, std::string_view to_id) {
  std::optional<std::string> from = normalize_entry_id(from_id);
  std::optional<std::string> to = normalize_entry_id(to_id);
  if (!from || !to || *from == *to) return {};
  const std::int64_t now = now_();
  return reported(store_->impl().with_connection([&](Connection& connection) -> Step<void> {
    auto transaction = in_step("rekey", begin(connection));
    if (!transaction) return fail(transaction.error());
    if (auto moved = in_step("rekey", move_row(connection, *from, *to, now)); !moved) return moved;
    return in_step("rekey", commit(*transaction));
  }));
}

StoreResult<void> NotebookSync::mark_all_dirty() {
  return reported(store_->impl().with_connection([&](Connection& connection) {
    return in_step("mark_all_dirty",
                   run_once(connection, "UPDATE memo_items SET needs_sync = 1", {}));
  }));
}

StoreResult<ApplyStats> NotebookSync::apply_remote(std::span<const SyncMemo> rows) {
  if (rows.empty()) return ApplyStats{};
  const std::int64_t now = now_();
  return reported(store_->impl().with_connection([&](Connection& connection) -> Step<ApplyStats> {
    auto transaction = in_step("apply_remote", begin(connection));
    if (!transaction) return fail(transaction.error());
    auto stats = in_step("apply_remote", apply_rows(connection, rows, now));
    if (!stats) return stats;
    if (auto committed = in_step("apply_remote", commit(*transaction)); !committed) {
      return fail(committed.error());
    }
    return stats;
  }));
}

StoreResult<std::optional<std::string>> NotebookSync::sync_cursor() {
  return reported(store_->impl().with_connection(
      [&](Connection& connection) { return in_step("sync_cursor", read_cursor(connection)); }));
}

StoreResult<void> NotebookSync::set_sync_cursor(std::optional<std::string_view> cursor) {
  return reported(store_->impl().with_connection([&](Connection& connection) {
    return in_step("set_sync_cursor", write_cursor(connection, cursor));
  }));
}

StoreResult<ApplyStats> NotebookSync::apply_pulled_page(
    std::span<const SyncMemo> rows, std::optional<std::string_view> next_cursor) {
  if (rows.empty() && !next_cursor) return ApplyStats{};
  const std::int64_t now = now_();
  auto applied =
      reported(store_->impl().with_connection([&](Connection& connection) -> Step<ApplyStats> {
        auto transaction = in_step("apply_pulled_page", begin(connection));
        if (!transaction) return fail(transaction.error());
        auto stats = in_step("apply_remote", apply_rows(connection, rows, now));
        if (!stats) return stats;
        if (next_cursor) {
          if (auto stored = in_step("set_sync_cursor", write_cursor(connection, next_cursor));
              !stored) {
            return fail(stored.error());
          }
        }
        if (auto committed = in_step("apply_pulled_page", commit(*transaction)); !committed) {
          return fail(committed.error());
        }
        return stats;
      }));
  if (applied && !rows.empty()) log_stats("notebook sync: pulled", *applied);
  return applied;
}

StoreResult<ApplyStats> NotebookSync::record_push_results(const PushResults& results) {
  if (results.rekeys.empty() && results.acknowledged.empty() && results.adopted.empty()) {
    return ApplyStats{};
  }
  const std::int64_t now = now_();
  auto recorded =
      reported(store_->impl().with_connection([&](Connection& connection) -> Step<ApplyStats> {
        auto transaction = in_step("record_push_results", begin(connection));
        if (!transaction) return fail(transaction.error());
        for (const Rekey& rekey : results.rekeys) {
          std::optional<std::string> from = normalize_entry_id(rekey.from_id);
          std::optional<std::string> to = normalize_entry_id(rekey.to_id);
          if (!from || !to || *from == *to) continue;
          if (auto moved = in_step("rekey", move_row(connection, *from, *to, now)); !moved) {
            return fail(moved.error());
          }
        }
        if (auto marked = in_step("mark_synced", acknowledge(connection, results.acknowledged,
                                                             results.acknowledged_at));
            !marked) {
          return fail(marked.error());
        }
        auto stats = in_step("apply_remote", apply_rows(connection, results.adopted, now));
        if (!stats) return stats;
        if (auto committed = in_step("record_push_results", commit(*transaction)); !committed) {
          return fail(committed.error());
        }
        return stats;
      }));
  if (recorded && !results.adopted.empty()) {
    log_stats("notebook sync: adopted the server's rows", *recorded);
  }
  return recorded;
}

StoreResult<void> NotebookSync::reset_for_sign_in() {
  return reported(store_->impl().with_connection([&](Connection& connection) -> Step<void> {
    auto transaction = in_step("reset_for_sign_in", begin(connection));
    if (!transaction) return fail(transaction.error());
    if (auto dirty = in_step("mark_all_dirty",
                             run_once(connection, "UPDATE memo_items SET needs_sync = 1", {}));
        !dirty) {
      return dirty;
    }
    if (auto cleared = in_step("set_sync_cursor", write_cursor(connection, std::nullopt));
        !cleared) {
      return cleared;
    }
    return in_step("reset_for_sign_in", commit(*transaction));
  }));
}

}  // namespace quarn::store
