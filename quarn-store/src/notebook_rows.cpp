/*
 * Maps notebook entries to rows of `memo_items` and back, and builds the SQL text and values this
 * needs. Column lists, parameters and reads come from shared field visitors, so their order agrees
 * without a second list to maintain. A save that meets a stored row with its key goes through
 * merge_memo_items and then upsert_memo_item, which computes the key again. A search goes through
 * build_notebook_filter, whose condition and values must be used together. Database failures are
 * returned to the caller as results.
 */
#include "notebook_rows.hpp"

#include <fmt/format.h>

#include "quarn/base/crypto.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::store {
namespace {

constexpr std::string_view kArrow = "→";
// Accepted in a language choice as a typed alternative; language_pair_from_row writes the other
// arrow.
constexpr std::string_view kAsciiArrow = "->";
// The brackets matter: AND binds tighter than OR, so without them the terms around this one would
// apply to the first or last LIKE alone. The four placeholders take four copies of one pattern,
// and ESCAPE gives meaning to the backslashes search_pattern adds.
constexpr std::string_view kSearchTerm =
    " AND (quarn_fold(headword) LIKE ? ESCAPE '\\' OR quarn_fold(meaning) LIKE ? ESCAPE '\\' OR "
    "quarn_fold(context_sentence) LIKE ? ESCAPE '\\' OR quarn_fold(note) LIKE ? ESCAPE '\\')";
// Zero is false in SQL, so the statement stays valid and finds no row.
constexpr std::string_view kNoMatchTerm = " AND 0";
constexpr std::string_view kLanguageTerm = " AND source_language = ? AND target_language = ?";

// Reads the row's columns, one field after another in the record's order,
// and keeps the first failure; the columns after it are not read.
class ColumnReader {
 public:
  explicit ColumnReader(const sqlite::Statement& row) : row_(row) {}

  // The member's type picks the overload, and with it whether a NULL column is acceptable.
  void operator()(const MemoField&, std::string& out) { take(row_.text(column_), out); }
  void operator()(const MemoField&, std::optional<std::string>& out) {
    take(row_.optional_text(column_), out);
  }
  void operator()(const MemoField&, std::int64_t& out) { take(row_.integer(column_), out); }
  void operator()(const MemoField&, std::optional<std::int64_t>& out) {
    take(row_.optional_integer(column_), out);
  }
  // An unreadable `tags` text reads as absent.
  void operator()(const MemoField&, std::optional<std::vector<std::string>>& out) {
    // Going through a local text keeps two failures apart: a failed column read is recorded by
    // take, while text that does not parse just leaves the tags absent.
    std::optional<std::string> text;
    take(row_.optional_text(column_), text);
    if (text) out = tags_from_stored_text(*text);
  }

  const std::optional<sqlite::SqliteError>& error() const { return error_; }

 private:
  template <typename T>
  void take(sqlite::Result<T> column, T& out) {
    // Once an error is held, later results are dropped and column_ stands still, so error()
    // reports the first failure.
    if (error_) return;
    // One step for each visited field; this is what ties the visiting order to the column order of
    // the SELECT.
    ++column_;
    if (!column) {
      error_ = std::move(column.error());
      return;
    }
    out = std::move(*column);
  }

  // Held by reference: the statement must outlive the reader and stay on the same row while it
  // reads.
  const sqlite::Statement& row_;
  int column_ = 0;
  std::optional<sqlite::SqliteError> error_;
};

// The SQL value of a field as `memo_items` stores it.
sqlite::Value column_value(const std::string& text) {
  return text;
}
sqlite::Value column_value(const std::optional<std::string>& text) {
  return sqlite::optional_text(text);
}
sqlite::Value column_value(std::int64_t number) {
  return number;
}
sqlite::Value column_value(std::optional<std::int64_t> number) {
  return sqlite::optional_integer(number);
}
// An empty list becomes NULL just as an absent one does, so "[]" is not written.
sqlite::Value column_value(const std::optional<std::vector<std::string>>& tags) {
  return sqlite::optional_text(tags_to_stored_text(tags));
}

// The statement that inserts a row or replaces the row with its id. Its
// parameters are the record's fields in order, then created_at, needs_sync,
// synced_at and dedupe_key. An absent created_at gives a new row its
// updated_at and leaves an existing row's; an absent synced_at leaves an
// existing row's.
std::string upsert_statement() {
  std::string columns;
  std::string values;
  std::string updates;
  std::string updated_at;
  // Parameters are numbered because some are used twice, such as the one for created_at. If the
  // visitor yields 21 fields, position ends at 21 and the four extra parameters are ?22 to ?25.
  std::size_t position = 0;
  for_each_memo_field([&](const MemoField& field) {
    const std::string parameter = fmt::format("?{}", ++position);
    columns.append(position > 1 ? ", " : "").append(field.column);
    values.append(position > 1 ? ", " : "").append(parameter);
    // Remembered so that a new row without created_at can reuse the very parameter that fills
    // updated_at.
    if (field.column == "updated_at") updated_at = parameter;
    // The id is the conflict target and needs no update. Each piece ends in a comma because
    // created_at follows the list in the statement.
    if (field.column != "id") updates += fmt::format("{0} = excluded.{0}, ", field.column);
  });
  // In the update part a bare column name means the stored value and "excluded" the offered one.
  // COALESCE with a bare name therefore keeps what the row had when the parameter is NULL.
  return fmt::format(
      "INSERT INTO memo_items ({0}, created_at, needs_sync, synced_at, dedupe_key) VALUES ({1}, "
      "COALESCE(?{3}, {2}), ?{4}, ?{5}, ?{6}) ON CONFLICT (id) DO UPDATE SET {7}created_at = "
      "COALESCE(?{3}, created_at), needs_sync = excluded.needs_sync, synced_at = COALESCE(?{5}, "
      "synced_at), dedupe_key = excluded.dedupe_key",
      columns, values, updated_at, position + 1, position + 2, position + 3, position + 4, updates);
}

// "%text%" with "%", "_" and "\" escaped by "\", lower-cased like quarn_fold.
std::string search_pattern(std::string_view trimmed) {
  const std::string lowered = core::lowercase(trimmed);
  std::string pattern = "%";
  // Going byte by byte is enough, since no byte of a multi-byte UTF-8 character equals one of
  // these ASCII characters. The search "50%_A" becomes "%50\%\_a%": only the outer percent signs
  // act as wildcards.
  for (char c : lowered) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

// The (source, target) of a language-pair value, or none when it names no pair.
std::optional<std::pair<std::string, std::string>> split_language_pair(std::string_view value) {
  // The real arrow wins when both kinds occur, so "en→de->x" splits into "en" and "de->x".
  const std::string_view separator =
      value.find(kArrow) != std::string_view::npos ? kArrow : kAsciiArrow;
  const std::size_t at = value.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view source = text::trim(value.substr(0, at));
  const std::string_view target = text::trim(value.substr(at + separator.size()));
  if (source.empty() || target.empty()) return std::nullopt;
  // A second separator of the same kind leaves the pair unclear, so "en->de->fr" is refused.
  if (target.find(separator) != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(source), std::string(target)};
}

// The context's words joined by single spaces, runs of white space collapsed.
std::string collapse_white_space(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  // A space is only noted here and written once another word follows, which drops it at both ends:
  // "  a   b " becomes "a b".
  bool pending_space = false;
  text::for_each_scalar(text, [&](char32_t scalar, std::size_t offset, std::size_t length) {
    if (text::is_white_space(scalar)) {
      pending_space = !joined.empty();
      return;
    }
    if (pending_space) joined.push_back(' ');
    pending_space = false;
    joined.append(text.substr(offset, length));
  });
  return joined;
}

}  // namespace

// ------------------------------------------------------------ row functions

std::optional<std::string> tags_to_stored_text(
    const std::optional<std::vector<std::string>>& tags) {
  if (!tags || tags->empty()) return std::nullopt;
  std::string text = "[";
  for (std::size_t index = 0; index < tags->size(); ++index) {
    if (index > 0) text.push_back(',');
    json::append_string(text, (*tags)[index]);
  }
  text.push_back(']');
  return text;
}

std::optional<std::vector<std::string>> tags_from_stored_text(std::string_view text) {
  auto value = json::parse(text);
  // Text of any other form counts as no tags, so a damaged value does not stop the rest of the row
  // from being read.
  if (!value || !value->is_array() || value->as_array().empty()) return std::nullopt;
  std::vector<std::string> tags;
  tags.reserve(value->as_array().size());
  for (const json::Value& element : value->as_array()) {
    // One element of another type rejects the whole list; the caller does not get a part of it.
    if (!element.is_string()) return std::nullopt;
    tags.push_back(element.as_string());
  }
  return tags;
}

// ------------------------------------------------------------ duplicate key

std::string dedupe_source_text(std::string_view headword,
                               std::optional<std::string_view> context_sentence) {
  // Only the ends of the headword are trimmed; white space inside it still tells two keys apart.
  std::string source(text::trim(headword));
  source.push_back(' ');
  // An absent, an empty and a blank context all add nothing here. The headword "Run" with the
  // context " I  run " gives "run i run".
  source += collapse_white_space(context_sentence.value_or(std::string_view()));
  return core::lowercase(source);
}

// Rows store this key, so a change to the text it is made from would keep new saves from matching
// rows written earlier.
std::string notebook_dedupe_key(std::string_view headword,
                                std::optional<std::string_view> context_sentence) {
  return crypto::sha256_hex(dedupe_source_text(headword, context_sentence));
}

// ------------------------------------------------------------------- rows

std::string select_memo_items(std::string_view tail) {
  // Built on the first call and then reused; C++ makes the initialisation of a local static safe
  // across threads.
  static const std::string kColumns = [] {
    std::string columns;
    for_each_memo_item_field([&](const MemoField& field) {
      columns.append(columns.empty() ? "" : ", ").append(field.column);
    });
    return columns;
  }();
  // The tail is joined on as it is, so values belong in placeholders and not in its text.
  std::string sql = "SELECT ";
  sql.append(kColumns).append(" FROM memo_items ").append(tail);
  return sql;
}

StoreResult<MemoItem> memo_item_from_row(const sqlite::Statement& row) {
  MemoItem item;
  ColumnReader read(row);
  // This visitor also made the column list of select_memo_items, so the reader can count columns
  // instead of looking up names.
  for_each_memo_item_field(read, item);
  // The visit has no early exit, so the error is looked at once, after the last field.
  if (read.error()) return fail(*read.error());
  return item;
}

StoreResult<std::vector<MemoItem>> query_memo_items(sqlite::Connection& connection,
                                                    std::string_view sql,
                                                    const std::vector<sqlite::Value>& values) {
  auto statement = connection.cached(sql);
  if (!statement) return fail(statement.error());
  if (auto bound = (*statement)->bind_all(values); !bound) return fail(bound.error());
  std::vector<MemoItem> items;
  while (true) {
    auto row = (*statement)->step();
    if (!row) return fail(row.error());
    // A step that succeeds without a row marks the end; a query that matches nothing gives an
    // empty list, not an error.
    if (!*row) return items;
    // Maps the row before the next step moves the statement on. A row that fails to map gives up
    // the whole result, including the rows already collected.
    auto item = memo_item_from_row(**statement);
    if (!item) return fail(item.error());
    items.push_back(std::move(*item));
  }
}

MemoDraft memo_draft_from_source(const LookupSource& source) {
  MemoDraft draft;
  draft.source_app = source.app;
  draft.source_app_name = source.app_name;
  draft.source_title = source.title;
  draft.source_url = source.url;
  return draft;
}

// The merged record keeps the stored id, so upsert_memo_item replaces that row and adds no second
// one. Headword, meaning, context and languages come from the draft.
SyncMemo merge_memo_items(const SyncMemo& stored, const MemoDraft& incoming) {
  const bool same_pair = stored.source_language == incoming.source_language &&
                         stored.target_language == incoming.target_language;
  // An absent new detail falls back to the stored one only within the same language pair, because
  // details for another pair may not suit the new meaning. A stored example for en→de survives a
  // new en→de save without one, but is cleared by an en→fr save.
  auto detail = [&](const std::optional<std::string>& mine,
                    const std::optional<std::string>& theirs) {
    return same_pair && !theirs ? mine : theirs;
  };
  // The four source fields move as a block, so they do not mix two origins. If only the title is
  // stored, the stored block wins and its missing URL stays missing, even when the draft has one.
  const bool stored_has_source =
      stored.source_app || stored.source_app_name || stored.source_title || stored.source_url;
  const SyncMemo& source = stored_has_source ? stored : incoming;

  SyncMemo merged;
  merged.id = stored.id;
  merged.headword = incoming.headword;
  merged.lemma = detail(stored.lemma, incoming.lemma);
  merged.ipa = detail(stored.ipa, incoming.ipa);
  merged.pos = detail(stored.pos, incoming.pos);
  merged.meaning = incoming.meaning;
  merged.general_meaning = detail(stored.general_meaning, incoming.general_meaning);
  merged.context_sentence = incoming.context_sentence;
  merged.context_translation = detail(stored.context_translation, incoming.context_translation);
  merged.example = detail(stored.example, incoming.example);
  merged.example_translation = detail(stored.example_translation, incoming.example_translation);
  merged.source_language = incoming.source_language;
  merged.target_language = incoming.target_language;
  merged.source_app = source.source_app;
  merged.source_app_name = source.source_app_name;
  merged.source_title = source.source_title;
  merged.source_url = source.source_url;
  // Note and tags stay as stored, whatever the draft holds for them.
  merged.note = stored.note;
  merged.tags = stored.tags;
  merged.updated_at = incoming.updated_at;
  // Saving a term again brings a deleted entry back, since build_notebook_filter admits only rows
  // without deleted_at.
  merged.deleted_at.reset();
  return merged;
}

StoreResult<void> upsert_memo_item(sqlite::Connection& connection, const SyncMemo& row,
                                   std::optional<std::int64_t> created_at, bool needs_sync,
                                   std::optional<std::int64_t> synced_at) {
  static const std::string kUpsert = upsert_statement();
  // The values must follow the parameter order of upsert_statement: the record's fields,
  // created_at, needs_sync, synced_at and the key. A parameter added there needs its value at the
  // same place here.
  std::vector<sqlite::Value> values;
  values.reserve(kMemoFieldCount + 4);
  for_each_memo_field(
      [&](const MemoField&, const auto& member) { values.push_back(column_value(member)); }, row);
  values.push_back(sqlite::optional_integer(created_at));
  // SQLite has no separate boolean type, so the flag is stored as 0 or 1.
  values.emplace_back(std::int64_t{needs_sync ? 1 : 0});
  values.push_back(sqlite::optional_integer(synced_at));
  values.emplace_back(notebook_dedupe_key(row.headword, row.context_sentence));
  auto upsert = connection.cached(kUpsert);
  if (!upsert) return fail(upsert.error());
  if (auto bound = (*upsert)->bind_all(values); !bound) return fail(bound.error());
  if (auto ran = (*upsert)->run(); !ran) return fail(ran.error());
  return {};
}

// ------------------------------------------------------------------- filter

NotebookFilter build_notebook_filter(std::string_view text,
                                     std::optional<std::string_view> language) {
  // This first term is always there, which is why the terms added below can begin with AND.
  NotebookFilter filter{"deleted_at IS NULL", {}};
  const std::string_view trimmed = text::trim(text);
  // Stored text holds no NUL and no ill-formed bytes; the search text is read
  // the same way. A search made of NULs alone asks for text no entry holds.
  const std::string searched = sqlite::storable_text(trimmed);
  // The search was not blank as typed but is blank in its stored form. Treating it as empty would
  // list entries unfiltered, so it is made to match none.
  if (!trimmed.empty() && text::trim(searched).empty()) {
    filter.condition.append(kNoMatchTerm);
  } else if (!trimmed.empty()) {
    const std::string pattern = search_pattern(text::trim(searched));
    filter.condition.append(kSearchTerm);
    // One copy for each LIKE. They must come before the language values, because plain
    // placeholders bind in the order they appear.
    filter.values.assign(4, pattern);
  }
  std::optional<std::pair<std::string, std::string>> pair;
  if (language) pair = split_language_pair(*language);
  // A choice that names no pair, such as "en", adds no term and leaves the languages unrestricted.
  if (pair) {
    filter.condition.append(kLanguageTerm);
    filter.values.emplace_back(std::move(pair->first));
    filter.values.emplace_back(std::move(pair->second));
  }
  // With a pair the index narrows the rows to read; without one it would
  // only add a lookup of each row.
  filter.count_by_table_scan = !trimmed.empty() && !pair;
  return filter;
}

StoreResult<LanguagePair> language_pair_from_row(const sqlite::Statement& row) {
  auto source = row.text(0);
  if (!source) return fail(source.error());
  auto target = row.text(1);
  if (!target) return fail(target.error());
  // Copied before the return below moves the source away. The languages "en" and "de" give
  // "en→de", which split_language_pair can take apart again.
  std::string value = *source;
  value.append(kArrow).append(*target);
  return LanguagePair{std::move(*source), std::move(*target), std::move(value)};
}

std::string notebook_cursor(std::int64_t created_at, std::string_view id) {
  // The number holds no colon, so the first colon ends it even if the id has some: 1700 and "a:b"
  // give "1700:a:b".
  std::string cursor = std::to_string(created_at);
  cursor.push_back(':');
  cursor.append(id);
  return cursor;
}

}  // namespace quarn::store
