#include <sqlite3.h>

#include <string>

#include <gtest/gtest.h>

#include "sqlite.hpp"

namespace quarn::store::sqlite {
namespace {

// Text that folds to itself comes back as it was (the argument itself), plain
// ASCII is lowered without the Unicode mapping, and both must give exactly
// what the full mapping gives.
TEST(FoldTest, AsciiTextKeepsItsExactFold) {
  auto connection = Connection::open(":memory:");
  ASSERT_TRUE(connection.has_value()) << connection.error().display();
  ASSERT_TRUE(connection->register_fold_function());
  struct Case {
    std::string input;
    std::string expected;
  };
  using namespace std::string_literals;
  for (const Case& c : {
           Case{"", ""},
           Case{"already lower 123 !?@[`{~", "already lower 123 !?@[`{~"},
           Case{"MiXeD CaSe AZ", "mixed case az"},
           Case{"@[AZ`{", "@[az`{"},  // the neighbours of A-Z stay
           Case{"ABC é", "abc é"},
           Case{"abc É", "abc é"},
           Case{"\xE2\x84\xAA", "k"},  // KELVIN SIGN folds into ASCII
           // Rows stored before text was cleaned at the door: a NUL is
           // dropped (LIKE would stop there) and ill-formed bytes read as
           // U+FFFD, so one such row never fails a whole search.
           Case{"a\0B\tC\n"s, "ab\tc\n"},
           Case{"nul\0byte"s, "nulbyte"},
           Case{"\xFF\xC3(ABC", "\xEF\xBF\xBD\xEF\xBF\xBD(abc"},
           Case{"Ä\xE4\xB8", "ä\xEF\xBF\xBD"},
       }) {
    auto statement = connection->prepare("SELECT quarn_fold(?1)");
    ASSERT_TRUE(statement.has_value());
    ASSERT_TRUE(statement->bind(1, c.input));
    ASSERT_TRUE(statement->step().value()) << c.input;
    EXPECT_EQ(sqlite3_column_type(statement->handle(), 0), SQLITE_TEXT) << c.input;
    EXPECT_EQ(statement->text(0).value(), c.expected) << c.input;
  }
}

// A folded column is read many times in one statement; the result of the
// unchanged case must stay valid while the row's other columns are read.
TEST(FoldTest, UnchangedFoldsSurviveAcrossRowsAndColumns) {
  auto connection = Connection::open(":memory:");
  ASSERT_TRUE(connection.has_value());
  ASSERT_TRUE(connection->register_fold_function());
  ASSERT_TRUE(connection->execute(
      "CREATE TABLE t (a TEXT, b TEXT);"
      "INSERT INTO t VALUES ('first lower', 'SECOND'), ('x', NULL), ('Third', 'fourth');"));
  auto statement = connection->prepare(
      "SELECT group_concat(quarn_fold(a) || '|' || ifnull(quarn_fold(b), '-'), ';') FROM t");
  ASSERT_TRUE(statement.has_value());
  ASSERT_TRUE(statement->step().value());
  EXPECT_EQ(statement->text(0).value(), "first lower|second;x|-;third|fourth");
}

}  // namespace
}  // namespace quarn::store::sqlite
