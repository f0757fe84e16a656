#include <sqlite3.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/store/notebook.hpp"
#include "store_impl.hpp"
#include "support/store_fixture.hpp"
#include "support/test_time.hpp"

namespace quarn::store {
namespace {

using testing::kNow;
constexpr const char* kIndexSql =
    "CREATE INDEX memo_items_live_pairs ON memo_items (source_language, target_language, "
    "deleted_at) WHERE deleted_at IS NULL";

MemoDraft index_draft(std::string headword, std::string source, std::string target) {
  MemoDraft d;
  d.headword = std::move(headword);
  d.meaning = "a meaning";
  d.source_language = std::move(source);
  d.target_language = std::move(target);
  return d;
}

// Runs SQL on a raw connection of its own, outside any store.
void exec_raw(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  const std::string error = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(code, SQLITE_OK) << error;
}

class LivePairsIndexTest : public testing::StoreFixture {
 protected:
  std::string index_sql() {
    return scalar("SELECT sql FROM sqlite_master WHERE name = 'memo_items_live_pairs'");
  }
};

TEST_F(LivePairsIndexTest, ANewFileHasIt) {
  EXPECT_EQ(index_sql(), kIndexSql);
  EXPECT_EQ(scalar("PRAGMA user_version"), "1");
}

TEST_F(LivePairsIndexTest, AVersionOneFileWithoutItGainsItAndKeepsItsRows) {
  Notebook notebook(store());
  ASSERT_TRUE(notebook.save(index_draft("bank", "en", "de"), kNow));
  const std::string gone = notebook.save(index_draft("Ufer", "de", "en"), kNow).value().id;
  exec("UPDATE memo_items SET deleted_at = 1 WHERE id = '" + gone + "'");
  exec("DROP INDEX memo_items_live_pairs");
  store_.reset();

  auto reopened = Store::open(path());
  ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
  store_ = std::move(*reopened);
  EXPECT_EQ(index_sql(), kIndexSql);
  EXPECT_EQ(scalar("PRAGMA user_version"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM memo_items"), "2");
  Notebook again(store());
  EXPECT_EQ(again.page(NotebookQuery{}).value().total, 1u);
  const std::vector<LanguagePair> pairs = again.language_pairs().value();
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].value, "en→de");
}

TEST(LivePairsIndexOpenTest, AFileThatRefusesItStillOpensWithAWarning) {
  quarn::testing::TempDir dir;
  const std::string path = dir.file("quarn.db");
  // A version-1 file whose notebook table lacks the indexed columns.
  exec_raw(path, "CREATE TABLE memo_items (x); PRAGMA user_version = 1;");

  log::Capture capture;
  auto store = Store::open(path);
  ASSERT_TRUE(store.has_value()) << store.error().display();
  bool warned = false;
  for (const std::string& line : capture.lines()) {
    warned = warned || line.find(" WARN couldn't add the notebook's language-pair index") !=
                           std::string::npos;
  }
  EXPECT_TRUE(warned);
}

// The plans SQLite picks for the statements the notebook runs, caught as
// they start, so the test follows the statements the code really uses.
class NotebookPlanTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    Notebook notebook(store());
    for (const auto& [word, from, to] :
         {std::tuple{"bank", "en", "de"}, std::tuple{"banque", "fr", "de"},
          std::tuple{"Ufer", "de", "en"}}) {
      ASSERT_TRUE(notebook.save(index_draft(word, from, to), kNow));
    }
  }

  static int record(unsigned, void* context, void* statement, void*) {
    static_cast<std::vector<std::string>*>(context)->push_back(
        sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
    return 0;
  }

  // The SQL of every statement `work` starts.
  std::vector<std::string> statements_of(const std::function<void(Notebook&)>& work) {
    std::vector<std::string> started;
    store().impl().with_connection([&](sqlite::Connection& c) {
      sqlite3_trace_v2(c.handle(), SQLITE_TRACE_STMT, record, &started);
    });
    Notebook notebook(store());
    work(notebook);
    store().impl().with_connection(
        [&](sqlite::Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
    return started;
  }

  // The details of a statement's query plan, one line per step.
  std::string plan_of(const std::string& sql) {
    return store().impl().with_connection([&](sqlite::Connection& c) {
      std::string plan;
      auto explain = c.prepare("EXPLAIN QUERY PLAN " + sql);
      EXPECT_TRUE(explain.has_value()) << sql;
      while (explain && explain->step().value_or(false)) {
        plan.append(explain->text(3).value_or("?")).push_back('\n');
      }
      return plan;
    });
  }
};

TEST_F(NotebookPlanTest, ReadsUseTheIndexThatFitsThem) {
  auto page = [](std::string text, std::optional<std::string> language) {
    return [=](Notebook& notebook) {
      NotebookQuery query;
      query.text = text;
      if (language) query.language = *language;
      ASSERT_TRUE(notebook.page(query));
    };
  };
  auto export_batches = [](std::string language) {
    return [=](Notebook& notebook) {
      ASSERT_TRUE(notebook.export_batches("", language, 100, [](auto) { return true; }));
    };
  };
  struct Case {
    const char* name;
    std::function<void(Notebook&)> work;
    const char* statement;  // a part of the SQL that picks the statement
    const char* expected;   // a part of its plan
    const char* unexpected;
  };
  const Case cases[] = {
      {"total", page("", std::nullopt), "COUNT(*)", "USING COVERING INDEX memo_items_live_pairs",
       "TEMP"},
      {"total of a pair", page("", "en→de"), "COUNT(*)",
       "USING COVERING INDEX memo_items_live_pairs", "TEMP"},
      {"total of a search in a pair", page("ban", "en→de"), "COUNT(*)",
       "INDEX memo_items_live_pairs", "TEMP"},
      {"total of a search", page("ban", std::nullopt), "COUNT(*)", "memo_items", "INDEX"},
      {"rows of a page", page("", std::nullopt), "LIMIT", "INDEX memo_items_newest", "TEMP"},
      {"rows of a search", page("ban", std::nullopt), "LIMIT", "INDEX memo_items_newest", "TEMP"},
      {"rows of a pair", page("", "en→de"), "LIMIT", "INDEX memo_items_newest", "TEMP"},
      {"rows of an export", export_batches("en→de"), "LIMIT", "INDEX memo_items_newest", "TEMP"},
      {"language pairs", [](Notebook& notebook) { ASSERT_TRUE(notebook.language_pairs()); },
       "GROUP BY", "USING COVERING INDEX memo_items_live_pairs", "memo_items_newest"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> matching;
    for (const std::string& sql : statements_of(c.work)) {
      if (sql.find(c.statement) != std::string::npos) matching.push_back(sql);
    }
    ASSERT_EQ(matching.size(), 1u) << c.name;
    const std::string plan = plan_of(matching[0]);
    EXPECT_NE(plan.find(c.expected), std::string::npos) << c.name << ":\n" << plan;
    EXPECT_EQ(plan.find(c.unexpected), std::string::npos) << c.name << ":\n" << plan;
  }
}

}  // namespace
}  // namespace quarn::store
