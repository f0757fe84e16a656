#pragma once
// The store's machinery behind `Store`: the SQLite connection, the mutex that
// serialises every use of it, and the notebook's reusable read results.

#include <memory>
#include <mutex>
#include <utility>

#include "quarn/store/store.hpp"
#include "sqlite.hpp"

namespace quarn::store {

struct NotebookCache;  // the notebook's reusable read results (notebook.cpp)

struct Store::Impl {
  explicit Impl(sqlite::Connection open_connection) : connection(std::move(open_connection)) {}

  // Runs `work` with the connection while holding the mutex, the way every
  // store operation reaches the database. Not re-entrant.
  template <typename Work>
  auto with_connection(Work&& work) {
    std::lock_guard lock(mutex);
    return std::forward<Work>(work)(connection);
  }

  std::mutex mutex;
  sqlite::Connection connection;
  // Read results the notebook reuses while the database is unchanged; used
  // only inside `with_connection`.
  std::shared_ptr<NotebookCache> notebook_cache;
};

// Configures and migrates an open connection into a store; on failure the
// connection is closed.
StoreResult<std::shared_ptr<Store>> store_from_connection(sqlite::Connection connection);

}  // namespace quarn::store
