#include "quarn/store/history.hpp"

#include <limits>

#include "history_rows.hpp"
#include "quarn/base/enum_words.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/json_forms.hpp"
#include "store_impl.hpp"

namespace quarn::store {
namespace {

using core::LookupResult;

constexpr std::size_t kSummaryCharacters = 120;

// The stored words of the capture methods, by ordinal.
constexpr std::array<std::string_view, 3> kCaptureMethodWords = {"uia", "ocr", "selection"};

constexpr std::string_view kFindStoredAnswer =
    "SELECT id, result_json FROM history WHERE text = ?1 AND context_sentence IS ?2 AND "
    "source_language = ?3 AND target_language = ?4 AND created_at >= ?5 ORDER BY created_at DESC";

// The start of a window that ends at `now`, without overflowing.
std::int64_t window_start(std::int64_t now, std::int64_t window) {
  constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
  return now < kSmallest + window ? kSmallest : now - window;
}

sqlite::Value optional_view(std::optional<std::string_view> text) {
  if (!text) return nullptr;
  return std::string(*text);
}

// ---------------------------------------------------------------- row helpers

StoreResult<std::vector<HistoryEntry>> read_entries(sqlite::Statement& statement) {
  std::vector<HistoryEntry> entries;
  while (true) {
    auto row = statement.step();
    if (!row) return fail(row.error());
    if (!*row) return entries;
    auto entry = history_entry_from_row(statement);
    if (!entry) return fail(entry.error());
    entries.push_back(std::move(*entry));
  }
}

// A stored word this build does not know reads as the first value.
core::LookupKind kind_from_stored_text(std::string_view text) {
  return core::lookup_kind_from_word(text).value_or(core::LookupKind::word);
}

CaptureMethod method_from_stored_text(std::string_view text) {
  return ordinal_of_word<CaptureMethod>(text, kCaptureMethodWords).value_or(CaptureMethod::Uia);
}

std::optional<std::int64_t> retention_window(core::HistoryRetention retention) {
  switch (retention) {
    case core::HistoryRetention::days90:
      return 7'776'000'000;
    case core::HistoryRetention::days30:
      return 2'592'000'000;
    case core::HistoryRetention::days7:
      return 604'800'000;
    case core::HistoryRetention::forever:
    case core::HistoryRetention::none:
      break;
  }
  return std::nullopt;
}

// The row of the same text and kind recorded in the last minute, if any.
StoreResult<std::optional<std::string>> find_reusable_row(sqlite::Connection& connection,
                                                          const LookupResult& result,
                                                          std::int64_t now) {
  auto select = connection.prepare(
      "SELECT id FROM history WHERE text = ?1 AND kind = ?2 AND created_at >= ?3 "
      "ORDER BY created_at DESC LIMIT 1");
  if (!select) return fail(select.error());
  auto bound = select->bind_all({result.text, std::string(core::lookup_kind_word(result.kind)),
                                 window_start(now, kRecordReuseWindowMs)});
  if (!bound) return fail(bound.error());
  auto row = select->step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<std::string>();
  auto id = select->text(0);
  if (!id) return fail(id.error());
  return std::optional<std::string>(std::move(*id));
}

struct RecordValues {
  std::string summary;
  std::string method;
  std::string result_json;
};

StoreResult<void> overwrite_row(sqlite::Connection& connection, const std::string& id,
                                const LookupResult& result, const LookupSource& source,
                                const RecordValues& values, std::int64_t now) {
  auto update = connection.prepare(
      "UPDATE history SET source_language = ?2, target_language = ?3, summary = ?4, method = ?5, "
      "app = ?6, title = ?7, context_sentence = ?8, created_at = ?9, result_json = ?10 "
      "WHERE id = ?1");
  if (!update) return fail(update.error());
  auto bound = update->bind_all(
      {id, result.source_language, result.target_language, values.summary, values.method,
       sqlite::optional_text(source.app), sqlite::optional_text(source.title),
       sqlite::optional_text(result.context_sentence), now, values.result_json});
  if (!bound) return fail(bound.error());
  if (auto ran = update->run(); !ran) return fail(ran.error());
  return {};
}

StoreResult<void> insert_row(sqlite::Connection& connection, const std::string& id,
                             const LookupResult& result, const LookupSource& source,
                             const RecordValues& values, std::int64_t now) {
  auto insert = connection.prepare(
      "INSERT INTO history (id, text, kind, source_language, target_language, summary, method, "
      "app, title, context_sentence, created_at, result_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  if (!insert) return fail(insert.error());
  auto bound = insert->bind_all(
      {id, result.text, std::string(core::lookup_kind_word(result.kind)), result.source_language,
       result.target_language, values.summary, values.method, sqlite::optional_text(source.app),
       sqlite::optional_text(source.title), sqlite::optional_text(result.context_sentence), now,
       values.result_json});
  if (!bound) return fail(bound.error());
  if (auto ran = insert->run(); !ran) return fail(ran.error());
  return {};
}

}  // namespace

std::string_view capture_method_text(CaptureMethod method) {
  return ordinal_word(method, kCaptureMethodWords);
}

// ------------------------------------------------------------------ summary

std::optional<std::string> first_line_clipped(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text::trim(text.substr(start, end - start));
    if (!line.empty()) return std::string(text::first_scalars(line, kSummaryCharacters));
    start = end + 1;
  }
  return std::nullopt;
}

std::string history_summary(const LookupResult& result) {
  if (result.word) {
    const core::WordEntry& word = *result.word;
    const std::optional<std::string>& chosen =
        word.sense_in_context ? word.sense_in_context : word.general_meaning;
    if (chosen) {
      if (auto line = first_line_clipped(*chosen)) return *line;
    }
    return word.headword;
  }
  if (result.sentence) {
    if (auto line = first_line_clipped(result.sentence->translation)) return *line;
  }
  return first_line_clipped(result.text).value_or(std::string());
}

// ---------------------------------------------------------------- row mapping

StoreResult<std::optional<StoredAnswer>> find_stored_answer(
    sqlite::Connection& connection, std::string_view text, std::optional<std::string_view> context,
    std::string_view source_language, std::string_view target_language, std::int64_t now) {
  auto select = connection.cached(kFindStoredAnswer);
  if (!select) return fail(select.error());
  auto bound =
      (*select)->bind_all({std::string(text), optional_view(context), std::string(source_language),
                           std::string(target_language), window_start(now, kStoredAnswerWindowMs)});
  if (!bound) return fail(bound.error());
  while (true) {
    auto row = (*select)->step();
    if (!row) return fail(row.error());
    if (!*row) return std::optional<StoredAnswer>();
    auto id = (*select)->text(0);
    if (!id) return fail(id.error());
    auto stored = (*select)->text(1);
    if (!stored) return fail(stored.error());
    auto result = core::lookup_result_from_json(*stored);
    if (result && core::is_usable_answer(*result)) {
      return std::optional<StoredAnswer>(StoredAnswer{std::move(*id), std::move(*result)});
    }
  }
}

StoreResult<HistoryEntry> history_entry_from_row(const sqlite::Statement& row) {
  HistoryEntry entry;
  auto id = row.text(0);
  if (!id) return fail(id.error());
  auto text = row.text(1);
  if (!text) return fail(text.error());
  auto kind = row.text(2);
  if (!kind) return fail(kind.error());
  auto source_language = row.text(3);
  if (!source_language) return fail(source_language.error());
  auto target_language = row.text(4);
  if (!target_language) return fail(target_language.error());
  auto summary = row.text(5);
  if (!summary) return fail(summary.error());
  auto method = row.text(6);
  if (!method) return fail(method.error());
  auto app = row.optional_text(7);
  if (!app) return fail(app.error());
  auto title = row.optional_text(8);
  if (!title) return fail(title.error());
  auto context = row.optional_text(9);
  if (!context) return fail(context.error());
  auto created_at = row.integer(10);
  if (!created_at) return fail(created_at.error());
  auto result_json = row.text(11);
  if (!result_json) return fail(result_json.error());

  entry.id = std::move(*id);
  entry.text = std::move(*text);
  entry.kind = kind_from_stored_text(*kind);
  entry.source_language = std::move(*source_language);
  entry.target_language = std::move(*target_language);
  entry.summary = std::move(*summary);
  entry.method = method_from_stored_text(*method);
  entry.app = std::move(*app);
  entry.title = std::move(*title);
  entry.context_sentence = std::move(*context);
  entry.created_at = *created_at;
  entry.result_json = std::move(*result_json);
  return entry;
}

// ------------------------------------------------------------------- History

StoreResult<std::string> History::record(const LookupResult& result, CaptureMethod method,
                                         const LookupSource& source, std::int64_t now) {
  // The texts are made before the mutex is taken.
  const RecordValues values{history_summary(result), std::string(capture_method_text(method)),
                            core::lookup_result_to_json(result)};
  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::string> {
        auto transaction = sqlite::Transaction::begin(connection);
        if (!transaction) return fail(transaction.error());
        auto reusable = find_reusable_row(connection, result, now);
        if (!reusable) return fail(reusable.error());
        std::string id;
        if (*reusable) {
          id = std::move(**reusable);
          if (auto written = overwrite_row(connection, id, result, source, values, now); !written) {
            return fail(written.error());
          }
        } else {
          id = new_entry_id();
          if (auto written = insert_row(connection, id, result, source, values, now); !written) {
            return fail(written.error());
          }
        }
        if (auto committed = transaction->commit(); !committed) {
          return fail(committed.error());
        }
        return id;
      });
}

StoreResult<std::optional<LookupResult>> History::recent_answer(
    std::string_view text, std::optional<std::string_view> context,
    std::string_view source_language, std::string_view target_language, std::int64_t now) {
  auto found = store_.impl().with_connection([&](sqlite::Connection& connection) {
    return find_stored_answer(connection, text, context, source_language, target_language, now);
  });
  if (!found) return fail(found.error());
  if (!*found) return std::optional<LookupResult>();
  return std::optional<LookupResult>(std::move((*found)->result));
}

StoreResult<bool> History::set_result(std::string_view text,
                                      std::optional<std::string_view> context,
                                      std::string_view source_language,
                                      std::string_view target_language,
                                      std::string_view explanation, std::int64_t now) {
  return store_.impl().with_connection([&](sqlite::Connection& connection) -> StoreResult<bool> {
    auto found =
        find_stored_answer(connection, text, context, source_language, target_language, now);
    if (!found) return fail(found.error());
    if (!*found) return false;
    StoredAnswer& answer = **found;
    answer.result.explanation = std::string(explanation);
    auto update = connection.prepare("UPDATE history SET result_json = ?2 WHERE id = ?1");
    if (!update) return fail(update.error());
    auto bound = update->bind_all({answer.id, core::lookup_result_to_json(answer.result)});
    if (!bound) return fail(bound.error());
    if (auto ran = update->run(); !ran) return fail(ran.error());
    return true;
  });
}

StoreResult<std::vector<HistoryEntry>> History::recent(std::uint64_t limit) {
  constexpr auto kLargest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto capped = static_cast<std::int64_t>(std::min(limit, kLargest));
  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::vector<HistoryEntry>> {
        auto select = connection.prepare(
            "SELECT id, text, kind, source_language, target_language, summary, method, app, "
            "title, context_sentence, created_at, result_json FROM history "
            "ORDER BY created_at DESC LIMIT ?1");
        if (!select) return fail(select.error());
        if (auto bound = select->bind(1, capped); !bound) return fail(bound.error());
        return read_entries(*select);
      });
}

StoreResult<std::uint64_t> History::clear() {
  return store_.impl().with_connection(
      [](sqlite::Connection& connection) -> StoreResult<std::uint64_t> {
        if (auto ran = connection.execute("DELETE FROM history"); !ran) {
          return fail(ran.error());
        }
        return static_cast<std::uint64_t>(connection.changes());
      });
}

StoreResult<std::uint64_t> History::purge_expired(core::HistoryRetention retention,
                                                  std::int64_t now) {
  const std::optional<std::int64_t> window = retention_window(retention);
  if (!window) return std::uint64_t{0};
  return store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::uint64_t> {
        auto purge = connection.prepare("DELETE FROM history WHERE created_at < ?1");
        if (!purge) return fail(purge.error());
        if (auto bound = purge->bind(1, window_start(now, *window)); !bound) {
          return fail(bound.error());
        }
        if (auto ran = purge->run(); !ran) return fail(ran.error());
        return static_cast<std::uint64_t>(connection.changes());
      });
}

// ------------------------------------------- the lookup engine's question

std::optional<LookupResult> Store::recent_answer(std::string_view text,
                                                 std::optional<std::string_view> context_sentence,
                                                 std::string_view source_language,
                                                 std::string_view target_language,
                                                 std::int64_t now) {
  auto answer =
      History(*this).recent_answer(text, context_sentence, source_language, target_language, now);
  if (!answer) {
    log::warn("history lookup failed; asking the server", {{"error", answer.error().display()}});
    return std::nullopt;
  }
  return std::move(*answer);
}

}  // namespace quarn::store
