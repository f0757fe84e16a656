#pragma once
// The one database handle: a SQLite connection behind one mutex, opened,
// configured and migrated to schema version 1. Every store operation holds
// the mutex from its first statement to its last. The connection and the
// statements are the store's own machinery (src/store_impl.hpp); other
// components reach the database only through the notebook, history, settings
// and sync views.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quarn/base/error.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/store/sqlite_error.hpp"

namespace quarn::store {

// The error of every store operation; `display()` is the text a failing
// command is rejected with. A failure of the SQLite layer is one of the
// variants as it is, so store code passes it on without converting it:
// `if (!statement) return fail(statement.error());`.
class StoreError : public VariantError<StoreError> {
 public:
  // The variants besides sqlite::SqliteError, in the order of `Kind`.
  struct Io {
    std::string message;  // the system's description
    bool operator==(const Io&) const = default;
  };
  struct Json {
    std::string message;  // the reader's or writer's description
    bool operator==(const Json&) const = default;
  };
  struct NewerSchema {
    std::int64_t found = 0;
    std::int64_t supported = 0;
    bool operator==(const NewerSchema&) const = default;
  };
  struct NotADictionaryEntry {
    bool operator==(const NotADictionaryEntry&) const = default;
  };
  struct NoSense {
    bool operator==(const NoSense&) const = default;
  };
  struct EmptyHeadword {
    bool operator==(const EmptyHeadword&) const = default;
  };
  struct InvalidCursor {
    std::string cursor;
    bool operator==(const InvalidCursor&) const = default;
  };

  using Variant = std::variant<sqlite::SqliteError, Io, Json, NewerSchema, NotADictionaryEntry,
                               NoSense, EmptyHeadword, InvalidCursor>;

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

  template <typename Alternative>
  requires std::is_constructible_v<Variant, Alternative&&> StoreError(Alternative&& alternative)
      : value_(std::forward<Alternative>(alternative)) {}

  static StoreError io(std::string message) { return Io{std::move(message)}; }
  static StoreError json(std::string message) { return Json{std::move(message)}; }
  static StoreError newer_schema(std::int64_t found, std::int64_t supported) {
    return NewerSchema{found, supported};
  }
  static StoreError not_a_dictionary_entry() { return NotADictionaryEntry{}; }
  static StoreError no_sense() { return NoSense{}; }
  static StoreError empty_headword() { return EmptyHeadword{}; }
  static StoreError invalid_cursor(std::string cursor) { return InvalidCursor{std::move(cursor)}; }

  const Variant& value() const { return value_; }

  std::string display() const;
  // Whether a write failed for want of space on the disk.
  bool disk_full() const;
  bool operator==(const StoreError&) const = default;

 private:
  Variant value_;
};

template <typename T>
using StoreResult = quarn::Result<T, StoreError>;

// The highest schema version this build understands and migrates to.
inline constexpr std::int64_t kSchemaVersion = 1;

class Store : public core::LookupHistory {
 public:
  // The connection, its mutex and what the store keeps beside them; complete
  // only inside the store's own sources.
  struct Impl;

  // Creates the parent folder when missing, opens (or creates) the file,
  // asks for WAL, then configures and migrates it. When that fails, the
  // files it created (the database, its journals) are removed again; a file
  // that was there before is left exactly as it was.
  static StoreResult<std::shared_ptr<Store>> open(const std::string& path);

  explicit Store(std::unique_ptr<Impl> impl);
  ~Store() override;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // The lookup engine's question, answered from the history; failures are
  // logged and give none.
  std::optional<core::LookupResult> recent_answer(std::string_view text,
                                                  std::optional<std::string_view> context_sentence,
                                                  std::string_view source_language,
                                                  std::string_view target_language,
                                                  std::int64_t now) override;

  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The id in its stored form (36 lower-case hyphenated characters), or none
// when the trimmed text is not a UUID in one of the four accepted forms.
std::optional<std::string> normalize_entry_id(std::string_view text);

// A new random entry id: a version 4 UUID in its stored form.
std::string new_entry_id();

}  // namespace quarn::store
