#pragma once
// The lookup history: one row per finished lookup with its whole answer as
// JSON text (the answer's stored form, core/json_forms.hpp). It lists recent lookups, answers
// repeated lookups for 30 days, keeps explanations added later and follows the retention setting.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/result.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store {

// How the looked-up text was obtained; stored as "uia", "ocr", "selection".
enum class CaptureMethod { Uia, Ocr, Selection };

std::string_view capture_method_text(CaptureMethod method);

// Where a looked-up text came from.
struct LookupSource {
  std::optional<std::string> app;       // the executable's file name
  std::optional<std::string> app_name;  // the application's display name
  std::optional<std::string> title;     // the window title
  std::optional<std::string> url;
  bool operator==(const LookupSource&) const = default;
};

// One history row as read back.
struct HistoryEntry {
  std::string id;
  std::string text;
  core::LookupKind kind = core::LookupKind::word;
  std::string source_language;
  std::string target_language;
  std::string summary;
  CaptureMethod method = CaptureMethod::Uia;
  std::optional<std::string> app;
  std::optional<std::string> title;
  std::optional<std::string> context_sentence;
  std::int64_t created_at = 0;
  std::string result_json;  // the stored answer text, not parsed
  bool operator==(const HistoryEntry&) const = default;
};

// How long a stored answer serves repeated lookups, and how close in time a
// second recording of the same text and kind must be to reuse the row.
inline constexpr std::int64_t kStoredAnswerWindowMs = 2'592'000'000;
inline constexpr std::int64_t kRecordReuseWindowMs = 60'000;

// The history view of a store; each operation holds the store's mutex for
// all of its statements.
class History {
 public:
  explicit History(Store& store) : store_(store) {}

  // Records a finished lookup; a row of the same text and kind from the last
  // minute is overwritten instead. Gives the row's id.
  StoreResult<std::string> record(const core::LookupResult& result, CaptureMethod method,
                                  const LookupSource& source, std::int64_t now);
  // Attaches an explanation to the stored answer that `recent_answer` would
  // give; false when there is none.
  StoreResult<bool> set_result(std::string_view text, std::optional<std::string_view> context,
                               std::string_view source_language, std::string_view target_language,
                               std::string_view explanation, std::int64_t now);
  // The newest usable stored answer of the last 30 days for exactly these values.
  StoreResult<std::optional<core::LookupResult>> recent_answer(
      std::string_view text, std::optional<std::string_view> context,
      std::string_view source_language, std::string_view target_language, std::int64_t now);
  // At most `limit` rows, newest first.
  StoreResult<std::vector<HistoryEntry>> recent(std::uint64_t limit);
  // Deletes every row; gives the number deleted.
  StoreResult<std::uint64_t> clear();
  // Deletes rows older than the retention window; forever and none delete
  // nothing and do not touch the database.
  StoreResult<std::uint64_t> purge_expired(core::HistoryRetention retention, std::int64_t now);

 private:
  Store& store_;
};

}  // namespace quarn::store
