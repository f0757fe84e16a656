// A save on a disk that has no room left fails with a text the user can act
// on and writes nothing; once room is made, the same save succeeds.

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "quarn/base/testing/small_disk.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/store/notebook.hpp"
#include "quarn/store/testing/database.hpp"
#include "support/store_fixture.hpp"

namespace quarn::store {
namespace {

MemoDraft bank_draft() {
  MemoDraft draft;
  draft.headword = "bank";
  draft.meaning = "the side of a river";
  draft.context_sentence = "We sat on the bank.";
  draft.source_language = "en";
  draft.target_language = "de";
  return draft;
}

TEST(FullDisk, ASaveFailsWithTheDiskFullTextAndSucceedsOnceThereIsRoom) {
  quarn::testing::TempDir folder;
  const auto run = quarn::testing::run_on_small_disk(folder.path(), 512 * 1024, [&] {
    auto opened = Store::open(folder.file("quarn.db"));
    EXPECT_TRUE(opened.has_value()) << opened.error().display();
    if (!opened) return false;
    Store& store = **opened;
    const std::filesystem::path filler = quarn::testing::fill_disk(folder.path());

    auto refused = Notebook(store).save(bank_draft(), 1'000);
    EXPECT_FALSE(refused.has_value());
    if (!refused) {
      EXPECT_TRUE(refused.error().disk_full()) << refused.error().display();
      EXPECT_EQ(save_failure_text(refused.error()), "Couldn't save: the disk is full");
    }
    EXPECT_EQ(testing::scalar(store, "SELECT COUNT(*) FROM memo_items"), "0");

    std::filesystem::remove(filler);
    auto saved = Notebook(store).save(bank_draft(), 2'000);
    EXPECT_TRUE(saved.has_value()) << saved.error().display();
    EXPECT_EQ(testing::scalar(store, "SELECT headword FROM memo_items"), "bank");
    return !::testing::Test::HasFailure();
  });
  if (!run.ran) GTEST_SKIP() << "no file system of our own can be mounted here: " << run.why_not;
  EXPECT_TRUE(run.body_held) << "see the failures the child process printed above";
}

// How a full disk reaches the store: SQLite's own code, or an I/O failure
// whose system error is the file system's "no space" or "quota".
TEST(FullDisk, TheDiskIsFullOnlyWhenSpaceRanOut) {
  struct Case {
    int code;
    int system_error;
    bool full;
  };
  const Case cases[] = {
      {SQLITE_FULL, 0, true},
      {SQLITE_IOERR_WRITE, ENOSPC, true},
      {SQLITE_IOERR_FSYNC, ENOSPC, true},
      {SQLITE_IOERR_SHMSIZE, EDQUOT, true},
      {SQLITE_IOERR_WRITE, EIO, false},
      {SQLITE_READONLY, 0, false},
      {SQLITE_CONSTRAINT_UNIQUE, ENOSPC, false},  // a leftover errno says nothing
  };
  for (const Case& c : cases) {
    const StoreError error = sqlite::SqliteError(c.code, "message", c.system_error);
    EXPECT_EQ(error.disk_full(), c.full) << c.code << " " << c.system_error;
    EXPECT_EQ(save_failure_text(error),
              c.full ? "Couldn't save: the disk is full" : "Couldn't save: database error: message")
        << c.code;
  }
  EXPECT_FALSE(StoreError::empty_headword().disk_full());
  EXPECT_EQ(save_failure_text(StoreError::empty_headword()),
            "Couldn't save: there is no word to save");
}

class ReadOnlyNotebookTest : public testing::StoreFixture {};

// A store that refuses writes for another reason gives its own text.
TEST_F(ReadOnlyNotebookTest, ARefusedWriteGivesTheStoresText) {
  exec("PRAGMA query_only = 1");
  auto refused = Notebook(store()).save(bank_draft(), 1'000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_FALSE(refused.error().disk_full());
  EXPECT_EQ(save_failure_text(refused.error()),
            "Couldn't save: database error: attempt to write a readonly database");
  exec("PRAGMA query_only = 0");
  EXPECT_TRUE(Notebook(store()).save(bank_draft(), 2'000).has_value());
}

}  // namespace
}  // namespace quarn::store
