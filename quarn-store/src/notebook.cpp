#include "quarn/store/notebook.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

#include "notebook_rows.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"
#include "store_impl.hpp"

namespace quarn::store {

// Counts and language pairs read while the database stood at `changes` (this
// connection's total of changed rows) and `data_version` (which moves when
// another connection commits); any write empties it.
struct NotebookCache {
  static constexpr std::size_t kMaxTotals = 16;
  std::int64_t changes = -1;
  std::int64_t data_version = -1;
  std::map<std::string, std::uint64_t> totals;  // by filter
  std::optional<std::vector<LanguagePair>> language_pairs;
};

namespace {

// The keyset condition, led by a plain bound on created_at that lets the
// index on (created_at DESC, id DESC) start at the cursor.
constexpr std::string_view kAfterCursorTerm =
    " AND created_at <= ? AND (created_at < ? OR (created_at = ? AND id < ?))";
constexpr std::string_view kNewestFirst = " ORDER BY created_at DESC, id DESC";
// Listed rows come newest first: walking that index stops after one page,
// where the language-pair index would find every row of the pair and sort.
constexpr std::string_view kNewestFirstWhere = "INDEXED BY memo_items_newest WHERE ";

std::int64_t clamp_to_signed(std::uint64_t count) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(std::min(count, kLargest));
}

// A signed 64-bit decimal: an optional "+" or "-", then only digits.
std::optional<std::int64_t> parse_cursor_time(std::string_view text) {
  std::string digits;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    if (text.front() == '-') digits.push_back('-');
    text.remove_prefix(1);
  }
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  digits.append(text);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

struct CursorPosition {
  std::int64_t created_at;
  std::string id;
};

StoreResult<CursorPosition> parse_cursor(const std::string& cursor) {
  const std::size_t colon = cursor.find(':');
  if (colon == std::string::npos) return fail(StoreError::invalid_cursor(cursor));
  const std::optional<std::int64_t> created_at =
      parse_cursor_time(std::string_view(cursor).substr(0, colon));
  std::optional<std::string> id = normalize_entry_id(std::string_view(cursor).substr(colon + 1));
  if (!created_at || !id) return fail(StoreError::invalid_cursor(cursor));
  return CursorPosition{*created_at, std::move(*id)};
}

std::vector<sqlite::Value> with_cursor_values(std::vector<sqlite::Value> values,
                                              const CursorPosition& position) {
  values.emplace_back(position.created_at);
  values.emplace_back(position.created_at);
  values.emplace_back(position.created_at);
  values.emplace_back(position.id);
  return values;
}

StoreResult<std::int64_t> data_version(sqlite::Connection& connection) {
  auto pragma = connection.cached("PRAGMA data_version");
  if (!pragma) return fail(pragma.error());
  auto row = (*pragma)->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(sqlite::SqliteError::layer("PRAGMA data_version returned no row"));
  auto version = (*pragma)->integer(0);
  if (!version) return fail(version.error());
  return *version;
}

// The store's cache, emptied when anything was written since it was filled;
// none inside an open transaction, whose changes may still be rolled back.
StoreResult<NotebookCache*> fresh_cache(std::shared_ptr<NotebookCache>& cache,
                                        sqlite::Connection& connection) {
  if (connection.in_transaction()) return static_cast<NotebookCache*>(nullptr);
  auto version = data_version(connection);
  if (!version) return fail(version.error());
  const std::int64_t changes = sqlite3_total_changes64(connection.handle());
  if (!cache || cache->changes != changes || cache->data_version != *version) {
    cache = std::make_shared<NotebookCache>();
    cache->changes = changes;
    cache->data_version = *version;
  }
  return cache.get();
}

std::string filter_key(const NotebookFilter& filter) {
  std::string key = filter.condition;
  for (const sqlite::Value& value : filter.values) {
    key.push_back('\0');
    if (const auto* text = std::get_if<std::string>(&value)) key.append(*text);
  }
  return key;
}

StoreResult<std::uint64_t> count_matches(sqlite::Connection& connection,
                                         const NotebookFilter& filter) {
  const std::string sql = std::string("SELECT COUNT(*) FROM memo_items ") +
                          (filter.count_by_table_scan ? "NOT INDEXED " : "") + "WHERE " +
                          filter.condition;
  auto count = connection.cached(sql);
  if (!count) return fail(count.error());
  if (auto bound = (*count)->bind_all(filter.values); !bound) return fail(bound.error());
  auto row = (*count)->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(sqlite::SqliteError::layer("COUNT(*) returned no row"));
  auto total = (*count)->integer(0);
  if (!total) return fail(total.error());
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*total, 0));
}

// The count of a filter, reused while nothing was written.
StoreResult<std::uint64_t> cached_count(std::shared_ptr<NotebookCache>& store_cache,
                                        sqlite::Connection& connection,
                                        const NotebookFilter& filter) {
  auto cache = fresh_cache(store_cache, connection);
  if (!cache) return fail(cache.error());
  if (*cache == nullptr) return count_matches(connection, filter);
  const std::string key = filter_key(filter);
  if (auto found = (*cache)->totals.find(key); found != (*cache)->totals.end()) {
    return found->second;
  }
  auto total = count_matches(connection, filter);
  if (!total) return total;
  if ((*cache)->totals.size() >= NotebookCache::kMaxTotals) (*cache)->totals.clear();
  (*cache)->totals.emplace(key, *total);
  return total;
}

StoreResult<std::vector<LanguagePair>> read_language_pairs(sqlite::Connection& connection) {
  auto select = connection.cached(
      "SELECT source_language, target_language FROM memo_items WHERE deleted_at IS NULL "
      "GROUP BY source_language, target_language "
      "ORDER BY COUNT(*) DESC, source_language, target_language");
  if (!select) return fail(select.error());
  std::vector<LanguagePair> pairs;
  while (true) {
    auto row = (*select)->step();
    if (!row) return fail(row.error());
    if (!*row) return pairs;
    auto pair = language_pair_from_row(**select);
    if (!pair) return fail(pair.error());
    pairs.push_back(std::move(*pair));
  }
}

// The row a save merges into: live before tombstones, then the newest change.
StoreResult<std::optional<MemoItem>> find_by_dedupe_key(sqlite::Connection& connection,
                                                        const std::string& key) {
  static const std::string kSql = select_memo_items(
      "WHERE dedupe_key = ?1 ORDER BY deleted_at IS NOT NULL, updated_at DESC LIMIT 1");
  auto rows = query_memo_items(connection, kSql, {key});
  if (!rows) return fail(rows.error());
  if (rows->empty()) return std::optional<MemoItem>();
  return std::optional<MemoItem>(std::move(rows->front()));
}

StoreResult<SavedEntry> write_save(sqlite::Connection& connection, MemoDraft draft,
                                   const std::string& key, std::int64_t now) {
  auto transaction = sqlite::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  auto existing = find_by_dedupe_key(connection, key);
  if (!existing) return fail(existing.error());

  SavedEntry saved;
  SyncMemo row;
  std::optional<std::int64_t> created_at = now;
  if (!*existing) {
    draft.id = new_entry_id();
    row = std::move(draft);
    saved.outcome = SaveOutcome::Created;
  } else {
    const bool tombstone = (*existing)->deleted_at.has_value();
    row = merge_memo_items(**existing, draft);
    saved.outcome = tombstone ? SaveOutcome::Restored : SaveOutcome::Updated;
    // A revived entry comes first in the list; a merged live one keeps its place.
    if (!tombstone) created_at.reset();
  }
  saved.id = row.id;
  if (auto written = upsert_memo_item(connection, row, created_at, true, std::nullopt); !written) {
    return fail(written.error());
  }
  if (auto committed = transaction->commit(); !committed) {
    return fail(committed.error());
  }
  return saved;
}

}  // namespace

// ------------------------------------------------------------------ Notebook

namespace {

// Every text of a draft as the store keeps it (see `storable_text`).
void make_storable(std::string& text) {
  text = sqlite::storable_text(text);
}
void make_storable(std::optional<std::string>& text) {
  if (text) make_storable(*text);
}
void make_storable(std::optional<std::vector<std::string>>& tags) {
  if (tags) std::ranges::for_each(*tags, [](std::string& tag) { make_storable(tag); });
}
void make_storable(std::int64_t&) {}
void make_storable(std::optional<std::int64_t>&) {}

// A headword as the notebook keeps it: trimmed, without the bidirectional
// controls that text read from a right-to-left run carries at a word's edge
// (invisible, they would still make the entry a different word).
std::string stored_headword(std::string_view headword) {
  return std::string(text::trim(core::remove_bidi_controls(headword)));
}

}  // namespace

std::string save_failure_text(const StoreError& error) {
  if (error.disk_full()) return "Couldn't save: the disk is full";
  return "Couldn't save: " + error.display();
}

StoreResult<SavedEntry> Notebook::save(MemoDraft draft, std::int64_t now) {
  for_each_memo_field([](const MemoField&, auto& member) { make_storable(member); }, draft);
  draft.headword = stored_headword(draft.headword);
  draft.meaning = std::string(text::trim(draft.meaning));
  if (draft.headword.empty()) return fail(StoreError::empty_headword());
  if (draft.meaning.empty()) return fail(StoreError::no_sense());
  if (draft.context_sentence && text::is_blank(*draft.context_sentence)) {
    draft.context_sentence.reset();
  }
  draft.updated_at = now;
  draft.deleted_at.reset();
  const std::string key = notebook_dedupe_key(draft.headword, draft.context_sentence);
  return store_.impl().with_connection([&](sqlite::Connection& connection) {
    return write_save(connection, std::move(draft), key, now);
  });
}

StoreResult<SavedEntry> Notebook::save_lookup(const core::LookupResult& result,
                                              const LookupSource& source, std::int64_t now) {
  if (result.kind == core::LookupKind::sentence || result.kind == core::LookupKind::paragraph) {
    return fail(StoreError::not_a_dictionary_entry());
  }
  if (!result.word || !result.word->sense_in_context) return fail(StoreError::no_sense());
  const core::WordEntry& word = *result.word;
  MemoDraft draft = memo_draft_from_source(source);
  draft.headword = text::is_blank(word.headword) ? result.text : word.headword;
  draft.meaning = *word.sense_in_context;
  draft.lemma = word.lemma;
  draft.ipa = word.ipa;
  draft.pos = word.pos;
  draft.general_meaning = word.general_meaning;
  draft.context_translation = word.context_translation;
  draft.example = word.example;
  draft.example_translation = word.example_translation;
  draft.context_sentence = result.context_sentence;
  draft.source_language = result.source_language;
  draft.target_language = result.target_language;
  return save(std::move(draft), now);
}

StoreResult<SavedEntry> Notebook::save_term(const core::KeyTerm& term,
                                            std::string_view source_language,
                                            std::string_view target_language,
                                            std::optional<std::string_view> context_sentence,
                                            const LookupSource& source, std::int64_t now) {
  MemoDraft draft = memo_draft_from_source(source);
  draft.headword = term.term;
  draft.meaning = term.meaning;
  if (context_sentence) draft.context_sentence = std::string(*context_sentence);
  draft.source_language = std::string(source_language);
  draft.target_language = std::string(target_language);
  return save(std::move(draft), now);
}

StoreResult<std::optional<MemoItem>> Notebook::get(std::string_view id) {
  const std::optional<std::string> normalized = normalize_entry_id(id);
  if (!normalized) return std::optional<MemoItem>();
  static const std::string kSql = select_memo_items("WHERE id = ?1 AND deleted_at IS NULL");
  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::optional<MemoItem>> {
        auto rows = query_memo_items(connection, kSql, {*normalized});
        if (!rows) return fail(rows.error());
        if (rows->empty()) return std::optional<MemoItem>();
        return std::optional<MemoItem>(std::move(rows->front()));
      });
}

StoreResult<bool> Notebook::contains(std::string_view headword,
                                     std::optional<std::string_view> context_sentence) {
  const std::string key = notebook_dedupe_key(stored_headword(headword), context_sentence);
  return store_.impl().with_connection([&](sqlite::Connection& connection) -> StoreResult<bool> {
    auto exists = connection.cached(
        "SELECT EXISTS (SELECT 1 FROM memo_items WHERE dedupe_key = ?1 AND deleted_at IS NULL)");
    if (!exists) return fail(exists.error());
    if (auto bound = (*exists)->bind_all({key}); !bound) return fail(bound.error());
    auto row = (*exists)->step();
    if (!row) return fail(row.error());
    if (!*row) return fail(sqlite::SqliteError::layer("EXISTS returned no row"));
    auto found = (*exists)->integer(0);
    if (!found) return fail(found.error());
    return *found != 0;
  });
}

StoreResult<bool> Notebook::update_note(std::string_view id, std::string_view note,
                                        std::int64_t now) {
  const std::optional<std::string> normalized = normalize_entry_id(id);
  if (!normalized) return false;
  const std::string storable = sqlite::storable_text(note);
  const sqlite::Value stored_note =
      text::is_blank(storable) ? sqlite::Value(nullptr) : sqlite::Value(storable);
  return store_.impl().with_connection([&](sqlite::Connection& connection) -> StoreResult<bool> {
    auto update = connection.cached(
        "UPDATE memo_items SET note = ?2, updated_at = ?3, needs_sync = 1 "
        "WHERE id = ?1 AND deleted_at IS NULL");
    if (!update) return fail(update.error());
    if (auto bound = (*update)->bind_all({*normalized, stored_note, now}); !bound) {
      return fail(bound.error());
    }
    if (auto ran = (*update)->run(); !ran) return fail(ran.error());
    return connection.changes() > 0;
  });
}

namespace {

StoreResult<std::uint64_t> run_counting(sqlite::Connection& connection, std::string_view sql,
                                        const std::vector<sqlite::Value>& values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(StoreError(statement.error()));
  if (auto bound = (*statement)->bind_all(values); !bound) return fail(StoreError(bound.error()));
  if (auto ran = (*statement)->run(); !ran) return fail(StoreError(ran.error()));
  return static_cast<std::uint64_t>(connection.changes());
}

}  // namespace

StoreResult<std::uint64_t> Notebook::delete_(std::span<const std::string> ids, std::int64_t now) {
  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::uint64_t> {
        auto transaction = sqlite::Transaction::begin(connection);
        if (!transaction) return fail(StoreError(transaction.error()));
        std::uint64_t deleted = 0;
        for (const std::string& id : ids) {
          const std::optional<std::string> normalized = normalize_entry_id(id);
          if (!normalized) continue;
          auto removed = run_counting(
              connection,
              "DELETE FROM memo_items WHERE id = ?1 AND deleted_at IS NULL AND synced_at IS NULL",
              {*normalized});
          if (!removed) return fail(removed.error());
          if (*removed == 0) {
            removed = run_counting(connection,
                                   "UPDATE memo_items SET deleted_at = ?2, updated_at = ?2, "
                                   "needs_sync = 1 WHERE id = ?1 AND deleted_at IS NULL",
                                   {*normalized, now});
            if (!removed) return fail(removed.error());
          }
          deleted += *removed;
        }
        if (auto committed = transaction->commit(); !committed) {
          return fail(StoreError(committed.error()));
        }
        return deleted;
      });
}

StoreResult<MemoPage> Notebook::page(const NotebookQuery& query) {
  const std::uint64_t limit = std::max<std::uint64_t>(query.limit, 1);
  const NotebookFilter filter = build_notebook_filter(query.text, query.language);
  // The cursor is read before the mutex is taken; a bad one touches nothing.
  std::optional<CursorPosition> position;
  if (query.cursor) {
    auto parsed = parse_cursor(*query.cursor);
    if (!parsed) return fail(parsed.error());
    position = std::move(*parsed);
  }
  std::string sql = select_memo_items(kNewestFirstWhere) + filter.condition;
  std::vector<sqlite::Value> values = filter.values;
  if (position) {
    sql.append(kAfterCursorTerm);
    values = with_cursor_values(std::move(values), *position);
  }
  sql.append(kNewestFirst).append(" LIMIT ?");
  values.emplace_back(
      clamp_to_signed(limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1));

  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<MemoPage> {
        MemoPage page;
        auto total = cached_count(store_.impl().notebook_cache, connection, filter);
        if (!total) return fail(total.error());
        page.total = *total;
        auto items = query_memo_items(connection, sql, values);
        if (!items) return fail(items.error());
        page.items = std::move(*items);
        if (page.items.size() > limit) {
          page.items.resize(limit);
          const MemoItem& last = page.items.back();
          page.next_cursor = notebook_cursor(last.created_at, last.id);
        }
        return page;
      });
}

StoreResult<std::vector<MemoItem>> Notebook::export_rows(std::string_view text,
                                                         std::optional<std::string_view> language) {
  const NotebookFilter filter = build_notebook_filter(text, language);
  const std::string sql =
      select_memo_items(kNewestFirstWhere) + filter.condition + std::string(kNewestFirst);
  return store_.impl().with_connection([&](sqlite::Connection& connection) {
    return query_memo_items(connection, sql, filter.values);
  });
}

StoreResult<void> Notebook::export_batches(
    std::string_view text, std::optional<std::string_view> language, std::size_t batch_rows,
    const std::function<bool(std::span<const MemoItem>)>& visit) {
  const std::int64_t batch = clamp_to_signed(std::max<std::size_t>(batch_rows, 1));
  const NotebookFilter filter = build_notebook_filter(text, language);
  const std::string first_sql = select_memo_items(kNewestFirstWhere) + filter.condition +
                                std::string(kNewestFirst) + " LIMIT ?";
  const std::string next_sql = select_memo_items(kNewestFirstWhere) + filter.condition +
                               std::string(kAfterCursorTerm) + std::string(kNewestFirst) +
                               " LIMIT ?";
  std::optional<CursorPosition> position;
  while (true) {
    std::vector<sqlite::Value> values =
        position ? with_cursor_values(filter.values, *position) : filter.values;
    values.emplace_back(batch);
    auto rows = store_.impl().with_connection([&](sqlite::Connection& connection) {
      return query_memo_items(connection, position ? next_sql : first_sql, values);
    });
    if (!rows) return fail(rows.error());
    if (rows->empty()) return {};
    if (!visit(*rows)) return {};
    if (rows->size() < static_cast<std::size_t>(batch)) return {};
    position = CursorPosition{rows->back().created_at, rows->back().id};
  }
}

StoreResult<std::vector<LanguagePair>> Notebook::language_pairs() {
  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::vector<LanguagePair>> {
        auto cache = fresh_cache(store_.impl().notebook_cache, connection);
        if (!cache) return fail(cache.error());
        if (*cache != nullptr && (*cache)->language_pairs) return *(*cache)->language_pairs;
        auto pairs = read_language_pairs(connection);
        if (pairs && *cache != nullptr) (*cache)->language_pairs = *pairs;
        return pairs;
      });
}

}  // namespace quarn::store
