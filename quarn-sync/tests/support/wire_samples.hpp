#pragma once
// Notebook rows and answers as the service sends them, for the tests of the
// readers and of the client.

#include <string>
#include <vector>

#include "quarn/store/notebook.hpp"

namespace quarn::sync::testing {

// A row with every member set (tags included) and, when `deleted`, a tombstone.
store::SyncMemo full_row(std::string id, bool deleted = false);
// A row with only the six required members.
store::SyncMemo bare_row(std::string id);

// The wire object of `full_row(id)`, keys in wire order.
std::string full_memo_json(const std::string& id);
// The wire object with only the six required keys.
std::string bare_memo_json(const std::string& id,
                           const std::string& updated_at = "2024-01-01T00:00:00.000Z");

// A pull answer holding these item objects.
std::string pull_answer(const std::vector<std::string>& items, bool has_more = false,
                        const std::string& next_cursor = "c-2");

}  // namespace quarn::sync::testing
