#pragma once
// The notebook: one `memo_items` row per saved term. Saving merges a term into
// the row with the same dedupe key (reviving a tombstone), the list is read by
// keyset pages with an exact cursor, and the search matches "%", "_" and "\"
// literally in four case-folded columns.
//
// The row functions below (mapping, fetching, merging, writing, the filter)
// never lock and never begin a transaction: they run on the connection that
// the calling store operation holds under the store mutex.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/core/result.hpp"
#include "quarn/store/history.hpp"
#include "quarn/store/sqlite.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store {

// One notebook row as the sync side sees it: every column of `MemoItem`
// except `created_at`, which never leaves the device.
struct SyncMemo {
  std::string id{};
  std::string headword{};
  std::optional<std::string> lemma{};
  std::optional<std::string> ipa{};
  std::optional<std::string> pos{};
  std::string meaning{};
  std::optional<std::string> general_meaning{};
  std::optional<std::string> context_sentence{};
  std::optional<std::string> context_translation{};
  std::optional<std::string> example{};
  std::optional<std::string> example_translation{};
  std::string source_language{};
  std::string target_language{};
  std::optional<std::string> source_app{};
  std::optional<std::string> source_app_name{};
  std::optional<std::string> source_title{};
  std::optional<std::string> source_url{};
  std::optional<std::string> note{};
  std::optional<std::vector<std::string>> tags{};  // never an empty list once read back
  std::int64_t updated_at = 0;                     // milliseconds since 1970-01-01 UTC
  std::optional<std::int64_t> deleted_at{};        // present on a tombstone

  bool operator==(const SyncMemo&) const = default;
};

// What a save takes. Its `id`, `updated_at` and `deleted_at` are set by the
// save, never taken from the caller.
using MemoDraft = SyncMemo;

// One notebook row as read back.
struct MemoItem : SyncMemo {
  std::int64_t created_at = 0;  // first saved, or restored from a tombstone

  bool operator==(const MemoItem&) const = default;
};

enum class SaveOutcome : std::uint8_t {
  Created = 0,   // no row had the dedupe key
  Updated = 1,   // merged into the live row with the key
  Restored = 2,  // merged into a tombstone, which is live again
};

struct SavedEntry {
  std::string id;
  SaveOutcome outcome = SaveOutcome::Created;
  bool operator==(const SavedEntry&) const = default;
};

struct NotebookQuery {
  std::string text;                     // search text; blank searches nothing
  std::optional<std::string> language;  // "en→de" or "en->de"
  std::optional<std::string> cursor;    // the previous page's `next_cursor`
  std::uint64_t limit = 50;             // 0 counts as 1
};

struct MemoPage {
  std::vector<MemoItem> items;
  std::uint64_t total = 0;                 // live matches, whatever the cursor
  std::optional<std::string> next_cursor;  // present only when more rows follow
  bool operator==(const MemoPage&) const = default;
};

struct LanguagePair {
  std::string source_language;
  std::string target_language;
  std::string value;  // the two joined by "→", as the filter reads it back
  bool operator==(const LanguagePair&) const = default;
};

// The notebook view of a store; each operation holds the store's mutex for
// all of its statements.
class Notebook {
 public:
  explicit Notebook(Store& store) : store_(store) {}

  StoreResult<SavedEntry> save(MemoDraft draft, std::int64_t now);
  // Saves the word entry of a word or phrase answer.
  StoreResult<SavedEntry> save_lookup(const core::LookupResult& result, const LookupSource& source,
                                      std::int64_t now);
  // Saves one key term of a sentence answer.
  StoreResult<SavedEntry> save_term(const core::KeyTerm& term, std::string_view source_language,
                                    std::string_view target_language,
                                    std::optional<std::string_view> context_sentence,
                                    const LookupSource& source, std::int64_t now);

  // The live entry with this id; none for a tombstone, a missing row or an
  // id that is not a UUID.
  StoreResult<std::optional<MemoItem>> get(std::string_view id);
  // Whether a live entry has the dedupe key of this headword and context.
  StoreResult<bool> contains(std::string_view headword,
                             std::optional<std::string_view> context_sentence);
  // Replaces the note of a live entry (a blank note clears it).
  StoreResult<bool> update_note(std::string_view id, std::string_view note, std::int64_t now);
  // Deletes the live entries with these ids, in one transaction: an entry
  // never synced is removed, one the service has becomes a tombstone stamped
  // `now` for the next sync to push. Ids that are not UUIDs, unknown or
  // already deleted count nothing, and an id given twice counts once. Gives
  // the count; when a statement fails nothing of the call is kept.
  StoreResult<std::uint64_t> delete_(std::span<const std::string> ids, std::int64_t now);

  StoreResult<MemoPage> page(const NotebookQuery& query);
  // Every matching live entry, newest first.
  StoreResult<std::vector<MemoItem>> export_rows(std::string_view text,
                                                 std::optional<std::string_view> language);
  // The rows of `export_rows` handed to `visit` in batches of at most
  // `batch_rows` (0 counts as 1), so that only one batch is held at a time.
  // The mutex is taken for each batch and released between them, so a long
  // export never stalls saves; `visit` runs without it and returns false to
  // stop early.
  StoreResult<void> export_batches(std::string_view text, std::optional<std::string_view> language,
                                   std::size_t batch_rows,
                                   const std::function<bool(std::span<const MemoItem>)>& visit);
  // Every language pair of the live entries, most used first.
  StoreResult<std::vector<LanguagePair>> language_pairs();

 private:
  Store& store_;
};

// ------------------------------------------------------------ row functions

// The 22 columns in `MemoItem` order, as every notebook query selects them.
inline constexpr std::string_view kMemoColumns =
    "id, headword, lemma, ipa, pos, meaning, general_meaning, context_sentence, "
    "context_translation, example, example_translation, source_language, target_language, "
    "source_app, source_app_name, source_title, source_url, note, tags, updated_at, deleted_at, "
    "created_at";

// Maps a row of the 22 columns; an unreadable `tags` text reads as absent.
StoreResult<MemoItem> memo_item_from_row(const sqlite::Statement& row);
// Runs a SELECT of the 22 columns with the values bound to ?1, ?2, ...
StoreResult<std::vector<MemoItem>> query_memo_items(sqlite::Connection& connection,
                                                    std::string_view sql,
                                                    const std::vector<sqlite::Value>& values);
// The row with exactly this id, tombstones included.
StoreResult<std::optional<MemoItem>> fetch_memo_item(sqlite::Connection& connection,
                                                     std::string_view id);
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
// Inside the caller's transaction; each gives the number of rows changed.
StoreResult<std::uint64_t> delete_memo_row(sqlite::Connection& connection, std::string_view id);
StoreResult<std::uint64_t> rename_memo_row(sqlite::Connection& connection, std::string_view old_id,
                                           std::string_view new_id);

// The stored form of a tag list: NULL (none) for an absent or empty list,
// else a compact JSON array of strings.
std::optional<std::string> tags_to_stored_text(const std::optional<std::vector<std::string>>& tags);
// The tags of a stored text; none for text that is not an array of strings
// and for an empty array.
std::optional<std::vector<std::string>> tags_from_stored_text(std::string_view text);

// ------------------------------------------------------------------- filter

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
