#pragma once
// The notebook: one `memo_items` row per saved term. Saving merges a term into
// the row with the same dedupe key (reviving a tombstone), the list is read by
// keyset pages with an exact cursor, and the search matches "%", "_" and "\"
// literally in four case-folded columns.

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
#include "quarn/store/memo_record.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store {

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

// What the panel tells the user about a save that failed: "Couldn't save:
// the disk is full" when the disk ran out of space, else "Couldn't save: "
// and the error's text.
std::string save_failure_text(const StoreError& error);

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

}  // namespace quarn::store
