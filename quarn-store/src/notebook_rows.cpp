#include "notebook_rows.hpp"

#include "quarn/base/crypto.hpp"
#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::store {
namespace {

constexpr std::string_view kArrow = "→";
constexpr std::string_view kAsciiArrow = "->";
constexpr std::string_view kSearchTerm =
    " AND (quarn_fold(headword) LIKE ? ESCAPE '\\' OR quarn_fold(meaning) LIKE ? ESCAPE '\\' OR "
    "quarn_fold(context_sentence) LIKE ? ESCAPE '\\' OR quarn_fold(note) LIKE ? ESCAPE '\\')";
constexpr std::string_view kNoMatchTerm = " AND 0";
constexpr std::string_view kLanguageTerm = " AND source_language = ? AND target_language = ?";

constexpr std::string_view kUpsert =
    "INSERT INTO memo_items (id, headword, lemma, ipa, pos, meaning, general_meaning, "
    "context_sentence, context_translation, example, example_translation, source_language, "
    "target_language, source_app, source_app_name, source_title, source_url, note, tags, "
    "created_at, updated_at, deleted_at, needs_sync, synced_at, dedupe_key) VALUES (:id, "
    ":headword, :lemma, :ipa, :pos, :meaning, :general_meaning, :context_sentence, "
    ":context_translation, :example, :example_translation, :source_language, :target_language, "
    ":source_app, :source_app_name, :source_title, :source_url, :note, :tags, "
    "COALESCE(:created_at, :updated_at), :updated_at, :deleted_at, :needs_sync, :synced_at, "
    ":dedupe_key) ON CONFLICT (id) DO UPDATE SET headword = excluded.headword, lemma = "
    "excluded.lemma, ipa = excluded.ipa, pos = excluded.pos, meaning = excluded.meaning, "
    "general_meaning = excluded.general_meaning, context_sentence = excluded.context_sentence, "
    "context_translation = excluded.context_translation, example = excluded.example, "
    "example_translation = excluded.example_translation, source_language = "
    "excluded.source_language, target_language = excluded.target_language, source_app = "
    "excluded.source_app, source_app_name = excluded.source_app_name, source_title = "
    "excluded.source_title, source_url = excluded.source_url, note = excluded.note, tags = "
    "excluded.tags, created_at = COALESCE(:created_at, created_at), updated_at = "
    "excluded.updated_at, deleted_at = excluded.deleted_at, needs_sync = excluded.needs_sync, "
    "synced_at = COALESCE(:synced_at, synced_at), dedupe_key = excluded.dedupe_key";

// Reads column `index` into `out`, keeping the first failure.
template <typename T>
bool read_column(sqlite::Result<T> column, T& out, std::optional<sqlite::SqliteError>& error) {
  if (!column) {
    error = column.error();
    return false;
  }
  out = std::move(*column);
  return true;
}

// "%text%" with "%", "_" and "\" escaped by "\", lower-cased like quarn_fold.
std::string search_pattern(std::string_view trimmed) {
  const std::string lowered = core::lowercase(trimmed);
  std::string pattern = "%";
  for (char c : lowered) {
    if (c == '%' || c == '_' || c == '\\') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

// The (source, target) of a language-pair value, or none when it names no pair.
std::optional<std::pair<std::string, std::string>> split_language_pair(std::string_view value) {
  const std::string_view separator =
      value.find(kArrow) != std::string_view::npos ? kArrow : kAsciiArrow;
  const std::size_t at = value.find(separator);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view source = text::trim(value.substr(0, at));
  const std::string_view target = text::trim(value.substr(at + separator.size()));
  if (source.empty() || target.empty()) return std::nullopt;
  if (target.find(separator) != std::string_view::npos) return std::nullopt;
  return std::pair{std::string(source), std::string(target)};
}

// The context's words joined by single spaces, runs of white space collapsed.
std::string collapse_white_space(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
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
  if (!value || !value->is_array() || value->as_array().empty()) return std::nullopt;
  std::vector<std::string> tags;
  tags.reserve(value->as_array().size());
  for (const json::Value& element : value->as_array()) {
    if (!element.is_string()) return std::nullopt;
    tags.push_back(element.as_string());
  }
  return tags;
}

// ------------------------------------------------------------ duplicate key

std::string dedupe_source_text(std::string_view headword,
                               std::optional<std::string_view> context_sentence) {
  std::string source(text::trim(headword));
  source.push_back(' ');
  source += collapse_white_space(context_sentence.value_or(std::string_view()));
  return core::lowercase(source);
}

std::string notebook_dedupe_key(std::string_view headword,
                                std::optional<std::string_view> context_sentence) {
  return crypto::sha256_hex(dedupe_source_text(headword, context_sentence));
}

// ------------------------------------------------------------------- rows

StoreResult<MemoItem> memo_item_from_row(const sqlite::Statement& row) {
  MemoItem item;
  std::optional<sqlite::SqliteError> error;
  std::optional<std::string> tags_text;
  // Column by column in `kMemoColumns` order; the first failure stops the chain.
  const bool read = read_column(row.text(0), item.id, error) &&
                    read_column(row.text(1), item.headword, error) &&
                    read_column(row.optional_text(2), item.lemma, error) &&
                    read_column(row.optional_text(3), item.ipa, error) &&
                    read_column(row.optional_text(4), item.pos, error) &&
                    read_column(row.text(5), item.meaning, error) &&
                    read_column(row.optional_text(6), item.general_meaning, error) &&
                    read_column(row.optional_text(7), item.context_sentence, error) &&
                    read_column(row.optional_text(8), item.context_translation, error) &&
                    read_column(row.optional_text(9), item.example, error) &&
                    read_column(row.optional_text(10), item.example_translation, error) &&
                    read_column(row.text(11), item.source_language, error) &&
                    read_column(row.text(12), item.target_language, error) &&
                    read_column(row.optional_text(13), item.source_app, error) &&
                    read_column(row.optional_text(14), item.source_app_name, error) &&
                    read_column(row.optional_text(15), item.source_title, error) &&
                    read_column(row.optional_text(16), item.source_url, error) &&
                    read_column(row.optional_text(17), item.note, error) &&
                    read_column(row.optional_text(18), tags_text, error) &&
                    read_column(row.integer(19), item.updated_at, error) &&
                    read_column(row.optional_integer(20), item.deleted_at, error) &&
                    read_column(row.integer(21), item.created_at, error);
  if (!read) return fail(*error);
  if (tags_text) item.tags = tags_from_stored_text(*tags_text);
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
    if (!*row) return items;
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

SyncMemo merge_memo_items(const SyncMemo& stored, const MemoDraft& incoming) {
  const bool same_pair = stored.source_language == incoming.source_language &&
                         stored.target_language == incoming.target_language;
  auto detail = [&](const std::optional<std::string>& mine,
                    const std::optional<std::string>& theirs) {
    return same_pair && !theirs ? mine : theirs;
  };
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
  merged.note = stored.note;
  merged.tags = stored.tags;
  merged.updated_at = incoming.updated_at;
  merged.deleted_at.reset();
  return merged;
}

StoreResult<void> upsert_memo_item(sqlite::Connection& connection, const SyncMemo& row,
                                   std::optional<std::int64_t> created_at, bool needs_sync,
                                   std::optional<std::int64_t> synced_at) {
  const std::optional<std::string> tags = tags_to_stored_text(row.tags);
  const std::string key = notebook_dedupe_key(row.headword, row.context_sentence);
  auto upsert = connection.cached(kUpsert);
  if (!upsert) return fail(upsert.error());
  sqlite::Statement& statement = **upsert;
  const std::pair<const char*, sqlite::Value> named[] = {
      {":id", row.id},
      {":headword", row.headword},
      {":lemma", sqlite::optional_text(row.lemma)},
      {":ipa", sqlite::optional_text(row.ipa)},
      {":pos", sqlite::optional_text(row.pos)},
      {":meaning", row.meaning},
      {":general_meaning", sqlite::optional_text(row.general_meaning)},
      {":context_sentence", sqlite::optional_text(row.context_sentence)},
      {":context_translation", sqlite::optional_text(row.context_translation)},
      {":example", sqlite::optional_text(row.example)},
      {":example_translation", sqlite::optional_text(row.example_translation)},
      {":source_language", row.source_language},
      {":target_language", row.target_language},
      {":source_app", sqlite::optional_text(row.source_app)},
      {":source_app_name", sqlite::optional_text(row.source_app_name)},
      {":source_title", sqlite::optional_text(row.source_title)},
      {":source_url", sqlite::optional_text(row.source_url)},
      {":note", sqlite::optional_text(row.note)},
      {":tags", sqlite::optional_text(tags)},
      {":created_at", sqlite::optional_integer(created_at)},
      {":updated_at", row.updated_at},
      {":deleted_at", sqlite::optional_integer(row.deleted_at)},
      {":needs_sync", std::int64_t{needs_sync ? 1 : 0}},
      {":synced_at", sqlite::optional_integer(synced_at)},
      {":dedupe_key", key},
  };
  for (const auto& [name, value] : named) {
    if (auto bound = statement.bind(name, value); !bound) return fail(bound.error());
  }
  if (auto ran = statement.run(); !ran) return fail(ran.error());
  return {};
}

// ------------------------------------------------------------------- filter

NotebookFilter build_notebook_filter(std::string_view text,
                                     std::optional<std::string_view> language) {
  NotebookFilter filter{"deleted_at IS NULL", {}};
  const std::string_view trimmed = text::trim(text);
  // Stored text holds no NUL and no ill-formed bytes; the search text is read
  // the same way. A search made of NULs alone asks for text no entry holds.
  const std::string searched = sqlite::storable_text(trimmed);
  if (!trimmed.empty() && text::trim(searched).empty()) {
    filter.condition.append(kNoMatchTerm);
  } else if (!trimmed.empty()) {
    const std::string pattern = search_pattern(text::trim(searched));
    filter.condition.append(kSearchTerm);
    filter.values.assign(4, pattern);
  }
  std::optional<std::pair<std::string, std::string>> pair;
  if (language) pair = split_language_pair(*language);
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
  std::string value = *source;
  value.append(kArrow).append(*target);
  return LanguagePair{std::move(*source), std::move(*target), std::move(value)};
}

std::string notebook_cursor(std::int64_t created_at, std::string_view id) {
  std::string cursor = std::to_string(created_at);
  cursor.push_back(':');
  cursor.append(id);
  return cursor;
}

}  // namespace quarn::store
