#pragma once
// The notebook's rows: the column list, row mapping, merging and writing, the
// stored form of tags, and the search filter. None of these lock or begin a
// transaction: they run on the connection that the calling store operation
// holds under the store mutex.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/store/notebook.hpp"
#include "sqlite.hpp"

namespace quarn::store {

// The text the duplicate key is made from: the trimmed headword, one space,
// the context's words joined by single spaces; all lower-cased.
std::string dedupe_source_text(std::string_view headword,
                               std::optional<std::string_view> context_sentence);

// SHA-256 of dedupe_source_text as 64 lower-case hexadecimal digits: rows
// with the same key are one term to the notebook.
std::string notebook_dedupe_key(std::string_view headword,
                                std::optional<std::string_view> context_sentence);

// "SELECT <the 22 columns in `MemoItem` order> FROM memo_items <tail>": every
// notebook query reads its rows so.
std::string select_memo_items(std::string_view tail);
// Maps a row of the 22 columns; an unreadable `tags` text reads as absent.
StoreResult<MemoItem> memo_item_from_row(const sqlite::Statement& row);
// Runs a SELECT of the 22 columns with the values bound to ?1, ?2, ...
StoreResult<std::vector<MemoItem>> query_memo_items(sqlite::Connection& connection,
                                                    std::string_view sql,
                                                    const std::vector<sqlite::Value>& values);
// The blank draft a save starts from, with the source's four fields.
MemoDraft memo_draft_from_source(const LookupSource& source);
// Folds a newly saved draft into the stored row that has its dedupe key.
SyncMemo merge_memo_items(const SyncMemo& stored, const MemoDraft& incoming);
// Inserts the row or replaces the row with its id. Absent `created_at` and
// `synced_at` keep the stored values of an existing row; the dedupe key is
// always recomputed from the row's headword and context sentence.
StoreResult<void> upsert_memo_item(sqlite::Connection& connection, const SyncMemo& row,
                                   std::optional<std::int64_t> created_at, bool needs_sync,
                                   std::optional<std::int64_t> synced_at);

// The stored form of a tag list: NULL (none) for an absent or empty list,
// else a compact JSON array of strings.
std::optional<std::string> tags_to_stored_text(const std::optional<std::vector<std::string>>& tags);
// The tags of a stored text; none for text that is not an array of strings
// and for an empty array.
std::optional<std::vector<std::string>> tags_from_stored_text(std::string_view text);

// The condition of a search and a language-pair choice over the live rows.
struct NotebookFilter {
  std::string condition;              // goes straight after WHERE
  std::vector<sqlite::Value> values;  // one text per "?", in order
  // Set for a text search over every language: counting its matches reads
  // each row's text, which a plain scan of the table does fastest.
  bool count_by_table_scan = false;
  bool operator==(const NotebookFilter&) const = default;
};

NotebookFilter build_notebook_filter(std::string_view text,
                                     std::optional<std::string_view> language);
// Maps a (source_language, target_language) row.
StoreResult<LanguagePair> language_pair_from_row(const sqlite::Statement& row);

// The cursor of a page that ends with this entry: "<created_at>:<id>".
std::string notebook_cursor(std::int64_t created_at, std::string_view id);

}  // namespace quarn::store
