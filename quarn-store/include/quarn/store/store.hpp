#pragma once
// The one database handle: a SQLite connection behind one mutex, opened,
// configured and migrated to schema version 1. Every store operation holds
// the mutex from its first statement to its last.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/store/sqlite.hpp"

namespace quarn::store {

// The error of every store operation; `display()` is the text a failing
// command is rejected with.
class StoreError {
 public:
  enum class Kind {
    Sqlite,
    Io,
    Json,
    NewerSchema,
    NotADictionaryEntry,
    NoSense,
    EmptyHeadword,
    InvalidCursor,
  };

  static StoreError sqlite(sqlite::SqliteError error);
  static StoreError io(std::string message);
  static StoreError json(std::string message);
  static StoreError newer_schema(std::int64_t found, std::int64_t supported);
  static StoreError not_a_dictionary_entry() { return StoreError(Kind::NotADictionaryEntry); }
  static StoreError no_sense() { return StoreError(Kind::NoSense); }
  static StoreError empty_headword() { return StoreError(Kind::EmptyHeadword); }
  static StoreError invalid_cursor(std::string cursor);

  // SQLite layer failures convert implicitly, so store code passes them on.
  StoreError(sqlite::SqliteError error);  // NOLINT(google-explicit-constructor)

  Kind kind() const { return kind_; }
  // The wrapped error's text (Sqlite, Io, Json) or the cursor (InvalidCursor).
  const std::string& detail() const { return detail_; }
  std::int64_t found() const { return found_; }
  std::int64_t supported() const { return supported_; }
  // The SQLite result code of a Sqlite error; 0 for every other kind.
  int sqlite_code() const { return sqlite_code_; }

  std::string display() const;
  bool operator==(const StoreError&) const = default;

 private:
  explicit StoreError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::string detail_;
  std::int64_t found_ = 0;
  std::int64_t supported_ = 0;
  int sqlite_code_ = 0;
};

template <typename T>
using StoreResult = quarn::Result<T, StoreError>;

struct NotebookCache;  // the notebook's reusable read results (notebook.cpp)

// The highest schema version this build understands and migrates to.
inline constexpr std::int64_t kSchemaVersion = 1;

class Store : public core::LookupHistory {
 public:
  // Creates the parent folder when missing, opens (or creates) the file,
  // asks for WAL, then configures and migrates (`from_connection`).
  static StoreResult<std::shared_ptr<Store>> open(const std::string& path);
  // Configures and migrates an open connection; on failure it is closed.
  static StoreResult<std::shared_ptr<Store>> from_connection(sqlite::Connection connection);

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Runs `work` with the connection while holding the store's mutex, the
  // way every store operation reaches the database. Not re-entrant.
  template <typename Work>
  auto with_connection(Work&& work) {
    std::lock_guard lock(mutex_);
    return std::forward<Work>(work)(connection_);
  }

  // Settings (one row per top-level member of the settings' JSON form).
  StoreResult<core::Settings> load_settings();
  StoreResult<void> save_settings(const core::Settings& settings);
  // The stored JSON value of one key; none when the key has no row.
  StoreResult<std::optional<nlohmann::json>> get_setting(std::string_view key);
  // Writes one key; the JSON null deletes its row.
  StoreResult<void> set_setting(std::string_view key, const nlohmann::json& value);

  // The lookup engine's question, answered from the history; failures are
  // logged and give none.
  std::optional<core::LookupResult> recent_answer(std::string_view text,
                                                  std::optional<std::string_view> context_sentence,
                                                  std::string_view source_language,
                                                  std::string_view target_language,
                                                  std::int64_t now) override;

  // Read results the notebook reuses while the database is unchanged; used
  // only inside `with_connection`.
  std::shared_ptr<NotebookCache>& notebook_cache() { return notebook_cache_; }

 private:
  explicit Store(sqlite::Connection connection) : connection_(std::move(connection)) {}

  std::mutex mutex_;
  sqlite::Connection connection_;
  std::shared_ptr<NotebookCache> notebook_cache_;
};

// The id in its stored form (36 lower-case hyphenated characters), or none
// when the trimmed text is not a UUID in one of the four accepted forms.
std::optional<std::string> normalize_entry_id(std::string_view text);

// A new random entry id: a version 4 UUID in its stored form.
std::string new_entry_id();

}  // namespace quarn::store
