/*
 * Exercises the SQLite wrapper against real database files: opening, binding, typed column reads,
 * transactions, the statement cache and the quarn_fold SQL function. Most tests share a fixture
 * that opens a fresh database, registers the function and creates table t, then prepare a
 * statement, bind it, step it and read columns. Failures come back as result values carrying a
 * message or SQLite code, which the tests inspect. The last two tests open connections themselves,
 * because the path is what they examine.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "quarn/base/testing/temp_dir.hpp"

namespace quarn::store::sqlite {
namespace {

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir_.file("test.db"));
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    connection_ = std::move(*opened);
    // SQLite registers functions per connection, so this must run on the connection the tests will
    // use.
    ASSERT_TRUE(connection_.register_fold_function());
    // Column v has no declared type, so SQLite converts nothing on insert and each value keeps the
    // storage class it was written with.
    ASSERT_TRUE(connection_.execute("CREATE TABLE t (k TEXT PRIMARY KEY, v)"));
  }

  std::int64_t row_count() {
    auto statement = connection_.prepare("SELECT COUNT(*) FROM t");
    // Columns can be read only after a step has produced a row; COUNT(*) yields one even for an
    // empty table.
    EXPECT_TRUE(statement->step().value());
    return statement->integer(0).value();
  }

  // Members are destroyed in reverse order, so the connection goes before the directory that holds
  // its file.
  quarn::testing::TempDir dir_;
  Connection connection_;
};

TEST_F(SqliteTest, ParametersAreBoundNeverSpliced) {
  // Spliced into the INSERT, this would close the string and drop the table. Bound, it is plain
  // text that comes back unchanged, and t still exists to be counted.
  const std::string hostile = "x'); DROP TABLE t; --";
  auto insert = connection_.prepare("INSERT INTO t (k, v) VALUES (?1, ?2)");
  ASSERT_TRUE(insert->bind_all({hostile, std::int64_t{7}}));
  ASSERT_TRUE(insert->run());

  auto select = connection_.prepare("SELECT k, v FROM t WHERE k = ?1");
  ASSERT_TRUE(select->bind_all({hostile}));
  ASSERT_TRUE(select->step().value());
  EXPECT_EQ(select->text(0).value(), hostile);
  EXPECT_EQ(select->integer(1).value(), 7);
  EXPECT_EQ(row_count(), 1);
}

TEST_F(SqliteTest, WrongParameterCountFailsBeforeBinding) {
  auto insert = connection_.prepare("INSERT INTO t (k, v) VALUES (?1, ?2)");
  // One value too few, then one too many. SQLite treats an unbound parameter as NULL, so without
  // the count check the short list could insert a row with a NULL v.
  for (const std::vector<Value>& values :
       {std::vector<Value>{std::string("a")},
        std::vector<Value>{std::string("a"), nullptr, nullptr}}) {
    auto bound = insert->bind_all(values);
    ASSERT_FALSE(bound.has_value());
    EXPECT_NE(bound.error().display().find("wrong number of parameters"), std::string::npos);
  }
  EXPECT_EQ(row_count(), 0);
}

TEST_F(SqliteTest, NamedParametersBind) {
  auto insert = connection_.prepare("INSERT INTO t (k, v) VALUES (:key, :value)");
  ASSERT_TRUE(insert->bind(":key", std::string("a")));
  ASSERT_TRUE(insert->bind(":value", 2.5));
  // An unknown name is an error, but it leaves the two earlier bindings in place, so the insert
  // below still works.
  EXPECT_FALSE(insert->bind(":missing", nullptr).has_value());
  ASSERT_TRUE(insert->run());
  EXPECT_EQ(row_count(), 1);
}

TEST_F(SqliteTest, ColumnReadersRefuseOtherStorageClasses) {
  ASSERT_TRUE(connection_.execute(
      "INSERT INTO t VALUES ('null', NULL), ('int', 1), ('real', 1.5), ('text', 'x'), "
      "('blob', x'00')"));
  auto select = connection_.prepare("SELECT v FROM t WHERE k = ?1");
  struct Case {
    const char* key;
    bool text_ok, optional_text_ok, integer_ok, optional_integer_ok;
  };
  // The optional readers differ from the plain ones just in accepting NULL. Nothing is converted:
  // 1 isn't read as text, and 1.5 isn't cut down to an integer.
  for (const Case& c :
       {Case{"null", false, true, false, true}, Case{"int", false, false, true, true},
        Case{"real", false, false, false, false}, Case{"text", true, true, false, false},
        Case{"blob", false, false, false, false}}) {
    // SQLite refuses new bindings on a statement that has been stepped, so the reset must come
    // first. Parameters count from 1, columns from 0.
    select->reset();
    ASSERT_TRUE(select->bind(1, std::string(c.key)));
    ASSERT_TRUE(select->step().value());
    EXPECT_EQ(select->text(0).has_value(), c.text_ok) << c.key;
    EXPECT_EQ(select->optional_text(0).has_value(), c.optional_text_ok) << c.key;
    EXPECT_EQ(select->integer(0).has_value(), c.integer_ok) << c.key;
    EXPECT_EQ(select->optional_integer(0).has_value(), c.optional_integer_ok) << c.key;
  }
  select->reset();
  ASSERT_TRUE(select->bind(1, std::string("blob")));
  ASSERT_TRUE(select->step().value());
  EXPECT_EQ(select->text(0).error().display(), "column 0 (v) holds BLOB where TEXT was expected");
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // Leaving this block without a commit is what triggers the rollback; the insert is gone once
    // the destructor has run.
    auto transaction = Transaction::begin(connection_);
    ASSERT_TRUE(transaction);
    EXPECT_TRUE(connection_.in_transaction());
    ASSERT_TRUE(connection_.execute("INSERT INTO t VALUES ('a', 1)"));
  }
  EXPECT_FALSE(connection_.in_transaction());
  EXPECT_EQ(row_count(), 0);

  auto transaction = Transaction::begin(connection_);
  ASSERT_TRUE(connection_.execute("INSERT INTO t VALUES ('b', 1)"));
  // After a commit the object is still alive but has nothing left to undo, so the row stays.
  ASSERT_TRUE(transaction->commit());
  EXPECT_FALSE(connection_.in_transaction());
  EXPECT_EQ(row_count(), 1);
}

TEST_F(SqliteTest, FailedCommitRollsBack) {
  ASSERT_TRUE(connection_.execute(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
      "CREATE TABLE child (p INTEGER REFERENCES parent (id) DEFERRABLE INITIALLY DEFERRED);"
      "PRAGMA foreign_keys=1;"));
  auto transaction = Transaction::begin(connection_);
  ASSERT_TRUE(connection_.execute("INSERT INTO t VALUES ('a', 1); INSERT INTO child VALUES (9)"));
  // SQLite keeps a transaction open when a deferred foreign key fails its COMMIT, so commit() has
  // to roll back itself. Otherwise the connection would stay inside the transaction and the valid
  // row in t would still be visible.
  auto committed = transaction->commit();
  ASSERT_FALSE(committed.has_value());
  // This is the extended result code, which tells a foreign key failure from other constraint
  // failures.
  EXPECT_EQ(committed.error().code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  EXPECT_FALSE(connection_.in_transaction());
  EXPECT_EQ(row_count(), 0);
}

TEST_F(SqliteTest, CacheReusesStatementsAndKeepsSixteen) {
  // Kept only to compare addresses; the statement still belongs to the connection's cache.
  sqlite3_stmt* first_handle = nullptr;
  {
    auto statement = connection_.cached("SELECT 1");
    ASSERT_TRUE(statement);
    first_handle = (*statement)->handle();
  }
  {
    auto again = connection_.cached("SELECT 1");
    EXPECT_EQ((*again)->handle(), first_handle);
  }
  // With "SELECT 1" this makes 39 different texts. Each borrowed statement is handed back at the
  // end of its iteration, and the count must stop at the capacity.
  for (int n = 2; n < 40; ++n) (void)connection_.cached("SELECT " + std::to_string(n));
  EXPECT_EQ(connection_.cached_statement_count(), Connection::kStatementCacheCapacity);
}

TEST_F(SqliteTest, CachedStatementComesBackResetAndUnbound) {
  ASSERT_TRUE(connection_.execute("INSERT INTO t VALUES ('a', 1), ('b', 2)"));
  const std::string sql = "SELECT v FROM t WHERE k = ?1";
  {
    auto statement = connection_.cached(sql);
    ASSERT_TRUE((*statement)->bind(1, std::string("a")));
    ASSERT_TRUE((*statement)->step().value());  // left mid-result
  }
  auto statement = connection_.cached(sql);
  // With its binding cleared, ?1 is NULL, and k = NULL matches no row. A leftover "a" on a reset
  // statement would return the first row again.
  ASSERT_FALSE((*statement)->step().value()) << "the old binding must have been cleared";
}

TEST_F(SqliteTest, SameStatementBorrowedTwiceAtOnce) {
  auto outer = connection_.cached("SELECT 1");
  // The first statement is still on loan, so a second one is prepared for the same text. With one
  // shared handle, the second step would run past the single row and report no more.
  auto inner = connection_.cached("SELECT 1");
  ASSERT_TRUE(outer && inner);
  EXPECT_NE((*outer)->handle(), (*inner)->handle());
  EXPECT_TRUE((*outer)->step().value());
  EXPECT_TRUE((*inner)->step().value());
}

TEST_F(SqliteTest, PrepareRefusesTrailingStatements) {
  // SQLite compiles the first statement and leaves the rest unread, so without this check the
  // DELETE would be silently dropped. A closing semicolon followed by whitespace doesn't count as
  // a second statement.
  EXPECT_FALSE(connection_.prepare("SELECT 1; DELETE FROM t").has_value());
  EXPECT_TRUE(connection_.prepare("SELECT 1;  \n").has_value());
  EXPECT_FALSE(connection_.prepare("SELEC 1").has_value());
}

TEST_F(SqliteTest, FoldLowerCasesByFullUnicodeMapping) {
  struct Case {
    std::string input;
    std::string expected;
  };
  // Results can depend on position and change length: sigma takes its final form after other
  // letters but not when it stands alone, and U+0130 becomes two code points. This is
  // lower-casing, not full case folding, so ß stays ß instead of turning into ss.
  for (const Case& c : {
           Case{"ÀÉÎ", "àéî"},
           Case{"ΟΔΟΣ", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma at the end of a word
           Case{"ΣΑ", "σα"},
           Case{"Σ", "σ"},
           Case{"\u0130", "i\u0307"},
           Case{"Straße ẞ", "straße ß"},
           Case{"123 !", "123 !"},
       }) {
    auto statement = connection_.prepare("SELECT quarn_fold(?1)");
    ASSERT_TRUE(statement->bind(1, c.input));
    ASSERT_TRUE(statement->step().value());
    EXPECT_EQ(statement->text(0).value(), c.expected) << c.input;
  }
}

// One odd value (a number, a blob, bytes that are not UTF-8) must not fail
// every statement that folds its column: each reads as text.
TEST_F(SqliteTest, FoldOfNullIsNullAndOfEveryOtherValueItsText) {
  auto null = connection_.prepare("SELECT quarn_fold(NULL)");
  ASSERT_TRUE(null->step().value());
  EXPECT_EQ(null->optional_text(0).value(), std::nullopt);

  // Bytes that aren't valid UTF-8 become U+FFFD, written here as EF BF BD. C3 opens a two-byte
  // sequence that 28 can't complete, so C3 alone is replaced and the "(" survives. In the last
  // case the zero byte leaves nothing in the result.
  const std::pair<const char*, const char*> cases[] = {
      {"42", "42"},
      {"1.5", "1.5"},
      {"x'41'", "a"},
      {"CAST(x'C328' AS TEXT)", "\xEF\xBF\xBD("},
      {"x'4E00C9'", "n\xEF\xBF\xBD"},
  };
  for (const auto& [value, folded] : cases) {
    // The values are SQL expressions, so they go into the statement text instead of being bound.
    // The outer CAST yields the TEXT that text() insists on, so the check is about content, not
    // storage class.
    const std::string sql = std::string("SELECT CAST(quarn_fold(") + value + ") AS TEXT)";
    auto statement = connection_.prepare(sql);
    ASSERT_TRUE(statement) << sql;
    ASSERT_TRUE(statement->step().value()) << sql;
    EXPECT_EQ(statement->text(0).value(), folded) << sql;
  }
}

TEST(SqliteOpenTest, APathThatLooksLikeAUriIsAFileName) {
  // Relative to a folder of its own, since SQLite reads a name that starts
  // with "file:" as a URI when allowed to.
  quarn::testing::TempDir dir;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // Read as a URI, this would mean a file q.db opened read-only. Creating a table and then finding
  // the file under its full literal name rules that out.
  const std::string path = "file:q.db?mode=ro";
  {
    auto opened = Connection::open(path);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    EXPECT_TRUE(opened->execute("CREATE TABLE t (x)")) << "opened read-only as a URI";
  }
  EXPECT_TRUE(std::filesystem::exists(dir.path() / path));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "q.db"));
  // The working directory belongs to the whole process, so it is put back for later tests, and
  // before dir is destroyed.
  std::filesystem::current_path(before);
}

TEST(SqliteOpenTest, RefusesPathsThatAreNotText) {
  // The first path isn't valid UTF-8. The second needs its explicit length of 7 to keep the zero
  // byte, at which a C string would end, leaving just "nul" as the name.
  for (std::string path : {std::string("bad\xff.db"), std::string("nul\0.db", 7)}) {
    auto opened = Connection::open(path);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code(), SQLITE_CANTOPEN);
  }
}

}  // namespace
}  // namespace quarn::store::sqlite
