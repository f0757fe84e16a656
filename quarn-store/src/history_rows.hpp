#pragma once
// The history's rows: the summary kept with each, the search for a stored
// answer and the mapping of a row. They run on the connection that the
// calling store operation holds under the store mutex.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/store/history.hpp"
#include "sqlite.hpp"

namespace quarn::store {

// The one-line summary kept with each row.
std::string history_summary(const core::LookupResult& result);
// The first non-blank line, trimmed and cut to 120 characters; none when
// every line is blank.
std::optional<std::string> first_line_clipped(std::string_view text);

struct StoredAnswer {
  std::string id;
  core::LookupResult result;
};

// On a connection whose store mutex the caller holds: the newest usable
// stored answer for these values within 30 days before `now`.
StoreResult<std::optional<StoredAnswer>> find_stored_answer(
    sqlite::Connection& connection, std::string_view text, std::optional<std::string_view> context,
    std::string_view source_language, std::string_view target_language, std::int64_t now);

// Maps a row of the twelve history columns (id, text, kind, source_language,
// target_language, summary, method, app, title, context_sentence, created_at,
// result_json) to an entry.
StoreResult<HistoryEntry> history_entry_from_row(const sqlite::Statement& row);

}  // namespace quarn::store
