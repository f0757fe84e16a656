#include "quarn/store/store.hpp"

#include <array>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "quarn/base/ascii.hpp"
#include "quarn/base/crypto.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"
#include "store_impl.hpp"

namespace quarn::store {
namespace {

// The live rows by language pair, covering the notebook's totals and its
// language pairs so neither reads the whole table. deleted_at, NULL in every
// entry, is listed so that SQLite sees the index as covering a condition on
// it. The index came after version 1 first shipped: files of any version-1
// build carry it without harm, and an open adds it to files made before it.
constexpr std::string_view kLiveLanguagePairsIndex =
    "CREATE INDEX IF NOT EXISTS memo_items_live_pairs ON memo_items "
    "(source_language, target_language, deleted_at) WHERE deleted_at IS NULL;\n";

// Schema version 1, created in one batch: memo_items with its three indexes,
// history with its two, then settings; the added index closes the batch.
constexpr std::string_view kSchemaV1Tables = R"sql(
CREATE TABLE memo_items (
  id TEXT PRIMARY KEY NOT NULL,
  headword TEXT NOT NULL,
  lemma TEXT,
  ipa TEXT,
  pos TEXT,
  meaning TEXT NOT NULL,
  general_meaning TEXT,
  context_sentence TEXT,
  context_translation TEXT,
  example TEXT,
  example_translation TEXT,
  source_language TEXT NOT NULL,
  target_language TEXT NOT NULL,
  source_app TEXT,
  source_app_name TEXT,
  source_title TEXT,
  source_url TEXT,
  note TEXT,
  tags TEXT,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  deleted_at INTEGER,
  needs_sync INTEGER NOT NULL DEFAULT 0,
  synced_at INTEGER,
  dedupe_key TEXT NOT NULL
);
CREATE INDEX memo_items_dedupe_key ON memo_items (dedupe_key);
CREATE INDEX memo_items_newest ON memo_items (created_at DESC, id DESC);
CREATE INDEX memo_items_pending ON memo_items (updated_at) WHERE needs_sync = 1;
CREATE TABLE history (
  id TEXT PRIMARY KEY NOT NULL,
  text TEXT NOT NULL,
  kind TEXT NOT NULL,
  source_language TEXT NOT NULL,
  target_language TEXT NOT NULL,
  summary TEXT NOT NULL,
  method TEXT NOT NULL,
  app TEXT,
  title TEXT,
  context_sentence TEXT,
  created_at INTEGER NOT NULL,
  result_json TEXT NOT NULL
);
CREATE INDEX history_text ON history (text, created_at);
CREATE INDEX history_created ON history (created_at);
CREATE TABLE settings (
  key TEXT PRIMARY KEY NOT NULL,
  value TEXT NOT NULL
) WITHOUT ROWID;
)sql";

const std::string kSchemaV1 = std::string(kSchemaV1Tables).append(kLiveLanguagePairsIndex);

struct Migration {
  std::int64_t number;
  std::string_view statements;
};
const std::array<Migration, 1> kMigrations = {{{1, kSchemaV1}}};

sqlite::Result<std::int64_t> read_user_version(sqlite::Connection& connection) {
  auto statement = connection.prepare("PRAGMA user_version");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(sqlite::SqliteError::layer("PRAGMA user_version returned no row"));
  return statement->integer(0);
}

sqlite::Result<void> run_migration(sqlite::Connection& connection, const Migration& migration) {
  auto transaction = sqlite::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  if (auto ran = connection.execute(migration.statements); !ran) return ran;
  if (auto set = connection.execute(fmt::format("PRAGMA user_version={}", migration.number));
      !set) {
    return set;
  }
  return transaction->commit();
}

// Asks for WAL and reports the journal mode SQLite answers with.
sqlite::Result<std::string> request_wal(sqlite::Connection& connection) {
  auto statement = connection.prepare("PRAGMA journal_mode='WAL'");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return fail(sqlite::SqliteError::layer("PRAGMA journal_mode returned no row"));
  return statement->text(0);
}

// The 32 hexadecimal digits of a hyphenated 8-4-4-4-12 text, or none.
std::optional<std::string> digits_of_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  for (std::size_t index = 0; index < text.size(); ++index) {
    const bool hyphen_place = index == 8 || index == 13 || index == 18 || index == 23;
    if (hyphen_place) {
      if (text[index] != '-') return std::nullopt;
    } else {
      digits.push_back(text[index]);
    }
  }
  return digits;
}

std::string hyphenated_lowercase(std::string_view digits) {
  std::string out;
  out.reserve(36);
  for (std::size_t index = 0; index < digits.size(); ++index) {
    if (index == 8 || index == 12 || index == 16 || index == 20) out.push_back('-');
    out.push_back(ascii::kLowerHexDigits[ascii::hex_value(digits[index])]);
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------- StoreError

namespace {

struct DisplayText {
  std::string operator()(const sqlite::SqliteError& error) const {
    return "database error: " + error.display();
  }
  std::string operator()(const StoreError::Io& io) const {
    return "couldn't create the data folder: " + io.message;
  }
  std::string operator()(const StoreError::Json& json) const {
    return "couldn't read or write stored JSON: " + json.message;
  }
  std::string operator()(const StoreError::NewerSchema& schema) const {
    return fmt::format(
        "the database is at schema version {}, newer than this build understands ({})",
        schema.found, schema.supported);
  }
  std::string operator()(const StoreError::NotADictionaryEntry&) const {
    return "only words and phrases can be saved";
  }
  std::string operator()(const StoreError::NoSense&) const {
    return "there is no meaning from Quarn to save yet";
  }
  std::string operator()(const StoreError::EmptyHeadword&) const {
    return "there is no word to save";
  }
  std::string operator()(const StoreError::InvalidCursor& cursor) const {
    return "not a notebook cursor: " + cursor.cursor;
  }
};

}  // namespace

std::string StoreError::display() const {
  return std::visit(DisplayText{}, value_);
}

bool StoreError::disk_full() const {
  const auto* sqlite = std::get_if<sqlite::SqliteError>(&value_);
  return sqlite != nullptr && sqlite->disk_full();
}

// --------------------------------------------------------------------- Store

namespace {

// The database file and the journals SQLite keeps beside it.
std::array<std::filesystem::path, 4> database_files(const std::string& path) {
  return {path, path + "-journal", path + "-wal", path + "-shm"};
}

// Which of them exist; one that cannot be looked at counts as existing.
std::array<bool, 4> existing(const std::array<std::filesystem::path, 4>& files) {
  std::array<bool, 4> there{};
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    there[i] = std::filesystem::exists(files[i], error) || error;
  }
  return there;
}

// Opens (or creates) the file, asks for WAL, configures and migrates it.
StoreResult<std::shared_ptr<Store>> open_file(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return fail(StoreError::io(error.message()));
  }
  auto connection = sqlite::Connection::open(path);
  if (!connection) return fail(connection.error());
  // Switching to WAL rewrites the file header, so a file this build must
  // refuse is recognised before that and left exactly as it was.
  auto version = read_user_version(*connection);
  if (!version) return fail(version.error());
  if (*version > kSchemaVersion) return fail(StoreError::newer_schema(*version, kSchemaVersion));
  auto mode = request_wal(*connection);
  if (!mode) return fail(mode.error());
  if (!text::ascii_equal_ignore_case(*mode, "wal")) {
    log::warn("SQLite refused WAL; continuing in its default journal mode", {{"mode", *mode}});
  } else if (auto set = connection->execute("PRAGMA synchronous=NORMAL"); !set) {
    // In WAL mode NORMAL keeps the file consistent and every committed write
    // survives a crash of the process; only a power cut may lose the last few
    // commits. FULL would make each commit wait for a disk flush.
    return fail(set.error());
  }
  return store_from_connection(std::move(*connection));
}

}  // namespace

StoreResult<std::shared_ptr<Store>> Store::open(const std::string& path) {
  // A path that is not text is refused before any folder is made from it.
  if (!text::is_valid_utf8(path) || path.find('\0') != std::string::npos) {
    return fail(sqlite::Connection::open(path).error());
  }
  // An open that fails takes back the files it made (on a full disk, an
  // empty database): they hold nothing, and a later start makes them anew.
  // A file that was there before is never touched.
  const auto files = database_files(path);
  const auto there_before = existing(files);
  auto opened = open_file(path);
  if (!opened) {
    for (std::size_t i = 0; i < files.size(); ++i) {
      std::error_code error;
      if (!there_before[i]) std::filesystem::remove(files[i], error);
    }
  }
  return opened;
}

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Store::~Store() = default;

StoreResult<std::shared_ptr<Store>> store_from_connection(sqlite::Connection connection) {
  // Any early return drops `connection`, which closes it.
  if (auto set = connection.execute("PRAGMA foreign_keys=1"); !set) return fail(set.error());
  if (auto set = connection.set_busy_timeout(5000); !set) return fail(set.error());
  if (auto set = connection.register_fold_function(); !set) return fail(set.error());
  auto version = read_user_version(connection);
  if (!version) return fail(version.error());
  if (*version > kSchemaVersion) return fail(StoreError::newer_schema(*version, kSchemaVersion));
  for (const Migration& migration : kMigrations) {
    if (migration.number <= *version) continue;
    if (auto migrated = run_migration(connection, migration); !migrated) {
      return fail(migrated.error());
    }
  }
  // Only reads get slower without the index, so a file that refuses it
  // (read-only, locked, full) still opens.
  if (auto added = connection.execute(kLiveLanguagePairsIndex); !added) {
    log::warn("couldn't add the notebook's language-pair index; reads will be slower",
              {{"error", added.error().display()}});
  }
  return std::make_shared<Store>(std::make_unique<Store::Impl>(std::move(connection)));
}

// ------------------------------------------------------------------ entry ids

std::optional<std::string> normalize_entry_id(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  std::optional<std::string> digits;
  if (trimmed.size() == 32) {
    digits = std::string(trimmed);
  } else if (trimmed.size() == 36) {
    digits = digits_of_hyphenated(trimmed);
  } else if (trimmed.size() == 38 && trimmed.front() == '{' && trimmed.back() == '}') {
    digits = digits_of_hyphenated(trimmed.substr(1, 36));
  } else if (trimmed.size() == 45 && trimmed.starts_with("urn:uuid:")) {
    digits = digits_of_hyphenated(trimmed.substr(9));
  }
  if (!digits) return std::nullopt;
  for (char c : *digits) {
    if (!ascii::is_hex_digit(c)) return std::nullopt;
  }
  return hyphenated_lowercase(*digits);
}

std::string new_entry_id() {
  return crypto::new_uuid_v4();
}

}  // namespace quarn::store
