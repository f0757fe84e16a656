#pragma once
// Raw SQL on a store's database for tests: to arrange rows and faults that the
// store's own operations never make, and to look at columns they never show.
// Each call holds the store's mutex for its statements, as the store does.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/store/memo_record.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store::testing {

// Runs statements that take no parameters.
StoreResult<void> execute(Store& store, std::string_view sql);

// The first row of a query with its texts bound to ?1, ?2, ...: each column
// as text (an integer in decimal), none for NULL; none when there is no row.
using Row = std::vector<std::optional<std::string>>;
StoreResult<std::optional<Row>> first_row(Store& store, std::string_view sql,
                                          const std::vector<std::string>& texts = {});

// The first column of the first row as text: "<null>" for NULL, "<none>" for
// no row, "<error: ...>" when the query fails.
std::string scalar(Store& store, std::string_view sql);

// Writes a notebook row as it is stored after a pull: created at
// `created_at`, not waiting for a push, never acknowledged.
StoreResult<void> write_memo_row(Store& store, const SyncMemo& row, std::int64_t created_at);

}  // namespace quarn::store::testing
