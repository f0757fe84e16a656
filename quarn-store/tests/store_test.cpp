#include "quarn/store/store.hpp"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "store_impl.hpp"

namespace quarn::store {
namespace {

using quarn::testing::TempDir;

// Reads a file's bytes, to prove that an operation left it untouched.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs a statement on a separate raw connection and returns the first
// column of the first row as text ("" when there is none).
std::string query_raw(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_stmt* statement = nullptr;
  std::string answer;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
      sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
    answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return answer;
}

std::string schema_objects(const std::string& path) {
  return query_raw(path,
                   "SELECT group_concat(type || ':' || name, ' ') FROM (SELECT type, name FROM "
                   "sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name)");
}

constexpr const char* kVersionOneObjects =
    "index:history_created index:history_text index:memo_items_dedupe_key "
    "index:memo_items_live_pairs "
    "index:memo_items_newest index:memo_items_pending table:history table:memo_items "
    "table:settings";

TEST(StoreOpenTest, CreatesMissingFoldersAndMigratesANewFile) {
  TempDir dir;
  const std::string path = dir.file("a/b/quarn.db");
  auto store = Store::open(path);
  ASSERT_TRUE(store.has_value()) << store.error().display();
  store->reset();

  EXPECT_EQ(query_raw(path, "PRAGMA user_version"), "1");
  EXPECT_EQ(schema_objects(path), kVersionOneObjects);
  EXPECT_EQ(query_raw(path, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_raw(path, "SELECT sql FROM sqlite_master WHERE name = 'settings'")
                .ends_with("WITHOUT ROWID"),
            true);
  EXPECT_EQ(query_raw(path, "SELECT sql FROM sqlite_master WHERE name = 'memo_items_pending'"),
            "CREATE INDEX memo_items_pending ON memo_items (updated_at) WHERE needs_sync = 1");
}

TEST(StoreOpenTest, ReopeningAVersionOneFileChangesNothing) {
  TempDir dir;
  const std::string path = dir.file("quarn.db");
  ASSERT_TRUE(Store::open(path).has_value());
  // A marker table proves that no schema batch ran again (it would fail on
  // the existing tables anyway, without IF NOT EXISTS).
  query_raw(path, "CREATE TABLE marker (x)");
  const std::string before = schema_objects(path);

  auto again = Store::open(path);
  ASSERT_TRUE(again.has_value()) << again.error().display();
  again->reset();
  EXPECT_EQ(schema_objects(path), before);
  EXPECT_EQ(query_raw(path, "PRAGMA user_version"), "1");
}

TEST(StoreOpenTest, NewerSchemaIsRefusedAndTheFileLeftUntouched) {
  TempDir dir;
  const std::string path = dir.file("quarn.db");
  query_raw(path, "PRAGMA user_version=2");
  const std::string before = file_bytes(path);

  auto store = Store::open(path);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error(), StoreError::newer_schema(2, 1));
  EXPECT_EQ(store.error().display(),
            "the database is at schema version 2, newer than this build understands (1)");
  EXPECT_TRUE(file_bytes(path) == before) << "the file was changed";
  EXPECT_FALSE(std::filesystem::exists(path + "-wal"));
  EXPECT_EQ(schema_objects(path), "");
}

TEST(StoreOpenTest, FailedMigrationLeavesVersionZeroAndNoNewTable) {
  TempDir dir;
  const std::string path = dir.file("quarn.db");
  query_raw(path, "CREATE TABLE memo_items (x)");

  auto store = Store::open(path);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Sqlite);
  EXPECT_TRUE(store.error().display().starts_with("database error: "));
  EXPECT_EQ(query_raw(path, "PRAGMA user_version"), "0");
  EXPECT_EQ(schema_objects(path), "table:memo_items");
}

TEST(StoreOpenTest, AFailedOpenTakesBackTheFilesItMadeAndNoOther) {
  // Folders where SQLite's journals go make every write fail after the
  // database file was made, as a full disk does.
  TempDir dir;
  const std::string path = dir.file("quarn.db");
  for (const char* journal : {"-journal", "-wal"})
    std::filesystem::create_directory(path + journal);
  auto store = Store::open(path);
  ASSERT_FALSE(store.has_value());
  EXPECT_FALSE(std::filesystem::exists(path)) << "the empty database it made is left behind";
  EXPECT_FALSE(std::filesystem::exists(path + "-shm"));
  EXPECT_TRUE(std::filesystem::is_directory(path + "-journal"));
  EXPECT_TRUE(std::filesystem::is_directory(path + "-wal"));

  // A file that was there before stays as it was, even an empty one.
  std::ofstream{path};
  EXPECT_FALSE(Store::open(path).has_value());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(StoreOpenTest, FolderThatCannotBeCreatedIsAnIoError) {
  TempDir dir;
  const std::string blocker = dir.file("file");
  std::ofstream(blocker) << "x";
  auto store = Store::open(blocker + "/sub/quarn.db");
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Io);
  EXPECT_TRUE(store.error().display().starts_with("couldn't create the data folder: "));
}

TEST(StoreOpenTest, FileThatIsNotADatabaseIsAnSqliteError) {
  TempDir dir;
  const std::string path = dir.file("quarn.db");
  std::ofstream(path) << std::string(4096, 'x');
  auto store = Store::open(path);
  ASSERT_FALSE(store.has_value());
  EXPECT_EQ(store.error().kind(), StoreError::Kind::Sqlite);
}

TEST(StoreOpenTest, PathThatIsNotTextIsRefusedBeforeAnyFolderIsMade) {
  TempDir dir;
  for (const std::string& path :
       {dir.file("bad\xff/quarn.db"), dir.file("nul") + std::string("\0", 1) + "/quarn.db"}) {
    auto store = Store::open(path);
    ASSERT_FALSE(store.has_value());
    EXPECT_EQ(store.error().kind(), StoreError::Kind::Sqlite);
    ASSERT_NE(store.error().get_if<sqlite::SqliteError>(), nullptr);
    EXPECT_EQ(store.error().get_if<sqlite::SqliteError>()->code(), SQLITE_CANTOPEN);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(StoreOpenTest, RefusedWalStillOpens) {
  // An in-memory database answers the WAL request with "memory".
  log::Capture capture;
  auto store = Store::open(":memory:");
  ASSERT_TRUE(store.has_value()) << store.error().display();
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(
      " WARN SQLite refused WAL; continuing in its default journal mode mode=memory"))
      << lines[0];
  auto mode = (*store)->impl().with_connection([](sqlite::Connection& connection) {
    auto statement = connection.prepare("PRAGMA journal_mode");
    (void)statement->step();
    return statement->text(0).value();
  });
  EXPECT_EQ(mode, "memory");
}

TEST(StoreOpenTest, ConnectionIsConfigured) {
  TempDir dir;
  auto store = Store::open(dir.file("quarn.db"));
  ASSERT_TRUE(store.has_value());
  (*store)->impl().with_connection([](sqlite::Connection& connection) {
    auto keys = connection.prepare("PRAGMA foreign_keys");
    ASSERT_TRUE(keys->step().value());
    EXPECT_EQ(keys->integer(0).value(), 1);
    auto fold = connection.prepare("SELECT quarn_fold('ÀB')");
    ASSERT_TRUE(fold->step().value());
    EXPECT_EQ(fold->text(0).value(), "àb");
  });
}

TEST(StoreErrorTest, DisplayTexts) {
  struct Case {
    StoreError error;
    std::string text;
  };
  for (const Case& c : {
           Case{StoreError(sqlite::SqliteError(19, "UNIQUE constraint failed: t.k")),
                "database error: UNIQUE constraint failed: t.k"},
           Case{StoreError::io("Permission denied"),
                "couldn't create the data folder: Permission denied"},
           Case{StoreError::json("bad token"), "couldn't read or write stored JSON: bad token"},
           Case{StoreError::newer_schema(7, 1),
                "the database is at schema version 7, newer than this build understands (1)"},
           Case{StoreError::not_a_dictionary_entry(), "only words and phrases can be saved"},
           Case{StoreError::no_sense(), "there is no meaning from Quarn to save yet"},
           Case{StoreError::empty_headword(), "there is no word to save"},
           Case{StoreError::invalid_cursor(" 12:x "), "not a notebook cursor:  12:x "},
       }) {
    EXPECT_EQ(c.error.display(), c.text);
  }
}

TEST(EntryIdTest, NormalizesTheFourForms) {
  const std::string stored = "0123abcd-ef01-4abc-8def-0123456789ab";
  for (const char* form : {
           "0123abcd-ef01-4abc-8def-0123456789ab",
           "  0123ABCD-EF01-4ABC-8DEF-0123456789AB\t",
           "0123abcdef014abc8def0123456789ab",
           "{0123abcd-ef01-4abc-8def-0123456789AB}",
           "urn:uuid:0123abcd-ef01-4abc-8def-0123456789ab",
       }) {
    EXPECT_EQ(normalize_entry_id(form), stored) << form;
  }
  EXPECT_EQ(normalize_entry_id("00000000-0000-0000-0000-000000000000"),
            "00000000-0000-0000-0000-000000000000");
}

TEST(EntryIdTest, RejectsWhatIsNotAUuid) {
  for (const char* text : {
           "",
           "0123abcdef014abc8def0123456789abc",
           "0123abcdef014abc8def0123456789a",
           "notebook",
           "0123abcd-ef01-4abc-8def-0123456789ag",
           "0123abcd-ef014-abc-8def-0123456789ab",
           "{0123abcd-ef01-4abc-8def-0123456789ab",
           "URN:UUID:0123abcd-ef01-4abc-8def-0123456789ab",
           "urn:uuid:0123abcdef014abc8def0123456789ab",
       }) {
    EXPECT_EQ(normalize_entry_id(text), std::nullopt) << text;
  }
}

TEST(EntryIdTest, NewIdsAreRandomVersionFourInStoredForm) {
  const std::string first = new_entry_id();
  const std::string second = new_entry_id();
  EXPECT_NE(first, second);
  for (const std::string& id : {first, second}) {
    EXPECT_EQ(normalize_entry_id(id), id);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  }
}

TEST(StoreConcurrencyTest, OperationsAreSerialised) {
  TempDir dir;
  auto store = Store::open(dir.file("quarn.db"));
  ASSERT_TRUE(store.has_value());
  std::shared_ptr<Store> shared = *store;
  // Each operation writes two rows in one transaction; another thread must
  // never see an odd count.
  auto writer = [&] {
    for (int n = 0; n < 50; ++n) {
      shared->impl().with_connection([](sqlite::Connection& connection) {
        auto transaction = sqlite::Transaction::begin(connection);
        (void)connection.execute("INSERT INTO settings VALUES (lower(hex(randomblob(8))), '1')");
        (void)connection.execute("INSERT INTO settings VALUES (lower(hex(randomblob(8))), '2')");
        (void)transaction->commit();
      });
    }
  };
  bool saw_odd = false;
  auto reader = [&] {
    for (int n = 0; n < 100; ++n) {
      shared->impl().with_connection([&](sqlite::Connection& connection) {
        auto count = connection.prepare("SELECT COUNT(*) FROM settings");
        (void)count->step();
        if (count->integer(0).value() % 2 != 0) saw_odd = true;
      });
    }
  };
  std::thread a(writer), b(writer), c(reader);
  a.join();
  b.join();
  c.join();
  EXPECT_FALSE(saw_odd);
  auto total = shared->impl().with_connection([](sqlite::Connection& connection) {
    auto count = connection.prepare("SELECT COUNT(*) FROM settings");
    (void)count->step();
    return count->integer(0).value();
  });
  EXPECT_EQ(total, 200);
}

}  // namespace
}  // namespace quarn::store
