// The notebook's sync storage on a real database file.
#include "quarn/store/sync.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "notebook_rows.hpp"
#include "quarn/base/log.hpp"
#include "store_impl.hpp"
#include "support/store_fixture.hpp"
#include "support/test_time.hpp"

namespace quarn::store {
namespace {

using testing::kNow;

std::string uuid(int n) {
  std::string digits = std::to_string(n);
  return "00000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits;
}

SyncMemo memo(int n, std::int64_t updated_at, std::string headword = "") {
  SyncMemo row;
  row.id = uuid(n);
  row.headword = headword.empty() ? "word" + std::to_string(n) : std::move(headword);
  row.meaning = "meaning " + std::to_string(n);
  row.source_language = "en";
  row.target_language = "de";
  row.updated_at = updated_at;
  return row;
}

SyncMemo tombstone(int n, std::int64_t updated_at) {
  SyncMemo row = memo(n, updated_at);
  row.deleted_at = updated_at;
  return row;
}

std::vector<std::string> ids_of(const std::vector<SyncMemo>& rows) {
  std::vector<std::string> ids;
  for (const SyncMemo& row : rows) ids.push_back(row.id);
  return ids;
}

// How a stored row stands after an operation.
struct Stored {
  bool exists = false;
  std::string headword;
  std::int64_t updated_at = 0;
  bool pending = false;
  std::string synced_at;  // "<null>" when never synced
  std::string created_at;
  bool tombstone = false;
  bool operator==(const Stored&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Stored& s) {
  if (!s.exists) return out << "(no row)";
  return out << "{" << s.headword << " updated " << s.updated_at << (s.pending ? " pending" : "")
             << " synced " << s.synced_at << " created " << s.created_at
             << (s.tombstone ? " tombstone" : "") << "}";
}

class SyncStorageTest : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    sync_ = std::make_unique<NotebookSync>(store_, [] { return kNow; });
  }

  // Writes a row as it stands locally.
  void put(const SyncMemo& row, bool pending, std::optional<std::int64_t> synced_at = std::nullopt,
           std::optional<std::int64_t> created_at = std::nullopt) {
    auto written = store().impl().with_connection([&](sqlite::Connection& c) {
      return upsert_memo_item(c, row, created_at.value_or(row.updated_at), pending, synced_at);
    });
    ASSERT_TRUE(written.has_value()) << written.error().display();
  }

  Stored stored(int n) {
    const std::string where = " FROM memo_items WHERE id = '" + uuid(n) + "'";
    if (scalar("SELECT COUNT(*)" + where) == "0") return {};
    return {true,
            scalar("SELECT headword" + where),
            std::stoll(scalar("SELECT updated_at" + where)),
            scalar("SELECT needs_sync" + where) == "1",
            scalar("SELECT synced_at" + where),
            scalar("SELECT created_at" + where),
            scalar("SELECT deleted_at IS NOT NULL" + where) == "1"};
  }

  std::vector<SyncMemo> pending(std::uint64_t limit) {
    auto rows = sync_->pending_changes(limit);
    EXPECT_TRUE(rows.has_value()) << rows.error().display();
    return rows.value_or(std::vector<SyncMemo>{});
  }

  std::optional<std::string> cursor() {
    auto stored = sync_->sync_cursor();
    EXPECT_TRUE(stored.has_value()) << stored.error().display();
    return stored.value_or(std::nullopt);
  }

  // Makes every write of a row with this headword fail inside SQLite.
  void fail_writes_of(const std::string& headword) {
    exec("CREATE TRIGGER refuse_insert BEFORE INSERT ON memo_items WHEN NEW.headword = '" +
         headword + "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;" +
         "CREATE TRIGGER refuse_update BEFORE UPDATE ON memo_items WHEN NEW.headword = '" +
         headword + "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  }

  std::unique_ptr<NotebookSync> sync_;
};

TEST_F(SyncStorageTest, PendingRowsComeOldestFirstUpToTheLimit) {
  put(memo(3, 200), true);
  put(memo(2, 100), true);
  put(memo(1, 100), true);  // same time as 2: the id decides
  put(tombstone(4, 300), true);
  put(memo(5, 50), false);  // synced: not pending

  EXPECT_EQ(ids_of(pending(10)), (std::vector{uuid(1), uuid(2), uuid(3), uuid(4)}));
  EXPECT_EQ(ids_of(pending(2)), (std::vector{uuid(1), uuid(2)}));
  EXPECT_TRUE(pending(0).empty());
  EXPECT_EQ(sync_->pending_count(), 4u);
  std::vector<SyncMemo> all = pending(10);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[3], tombstone(4, 300));  // the row as stored, tombstone included
}

TEST_F(SyncStorageTest, AnUnreadablePendingRowIsPassedOverAndLogged) {
  for (int n = 1; n <= 4; ++n) put(memo(n, 100 * n), true);
  // A value of the wrong storage class, as a damaged or foreign write leaves it.
  exec("UPDATE memo_items SET headword = x'00ff' WHERE id = '" + uuid(2) + "'");
  log::Capture log;

  // The limit still fills with readable rows, so a full batch stays full.
  EXPECT_EQ(ids_of(pending(3)), (std::vector{uuid(1), uuid(3), uuid(4)}));
  EXPECT_EQ(sync_->pending_count(), 4u);  // it still waits, and the count says so
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(
      log.lines()[0].find("WARN notebook sync passed over a row it cannot read id=" + uuid(2)),
      std::string::npos)
      << log.lines()[0];
}

TEST_F(SyncStorageTest, MarkSyncedAcknowledgesOnlyRowsNotChangedSinceThePush) {
  struct Case {
    const char* name;
    SyncMemo stored;
    SyncMemo pushed;
    Stored after;
  };
  const Case cases[] = {
      {"same version",
       memo(1, 100),
       memo(1, 100),
       {true, "word1", 100, false, std::to_string(kNow), "100"}},
      {"edited after the push", memo(2, 150), memo(2, 100), {true, "word2", 150, true, "7", "150"}},
      {"tombstone not edited since", tombstone(3, 100), tombstone(3, 100), {}},
      {"tombstone edited since",
       tombstone(4, 150),
       tombstone(4, 100),
       {true, "word4", 150, true, "7", "150", true}},
  };
  for (const Case& c : cases) put(c.stored, true, 7);
  std::vector<SyncMemo> pushed;
  for (const Case& c : cases) pushed.push_back(c.pushed);
  pushed.push_back(memo(9, 100));  // no row: nothing happens
  SyncMemo bad = memo(1, 100);
  bad.id = "not-a-uuid";
  pushed.insert(pushed.begin(), bad);  // passed over, the rest still counts

  log::Capture log;
  ASSERT_TRUE(sync_->mark_synced(pushed, kNow));
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(stored(n), cases[n - 1].after) << cases[n - 1].name;
  EXPECT_FALSE(stored(9).exists);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SyncStorageTest, MarkSyncedFindsIdsInAnyAcceptedForm) {
  put(memo(1, 100), true);
  put(memo(2, 100), true);
  SyncMemo upper = memo(1, 100);
  upper.id = "  " + uuid(1) + " ";
  std::transform(upper.id.begin(), upper.id.end(), upper.id.begin(), ::toupper);
  SyncMemo braced = memo(2, 100);
  braced.id = "{" + uuid(2) + "}";
  ASSERT_TRUE(sync_->mark_synced(std::vector{upper, braced}, kNow));
  EXPECT_FALSE(stored(1).pending);
  EXPECT_FALSE(stored(2).pending);
}

TEST_F(SyncStorageTest, RekeyRenamesOrFoldsWithTheNewerContentWinning) {
  // A rename keeps everything but the id.
  put(memo(1, 100, "rename"), true, 7, 42);
  ASSERT_TRUE(sync_->rekey(uuid(1), uuid(11)));
  EXPECT_FALSE(stored(1).exists);
  EXPECT_EQ(stored(11), (Stored{true, "rename", 100, true, "7", "42"}));

  // Onto an older row: the local content lives on there, pending, with the
  // other row's creation time.
  put(memo(2, 200, "local"), false, 7);
  put(memo(12, 100, "remote"), false, 8, 55);
  ASSERT_TRUE(sync_->rekey(uuid(2), uuid(12)));
  EXPECT_FALSE(stored(2).exists);
  EXPECT_EQ(stored(12), (Stored{true, "local", 200, true, std::to_string(kNow), "55"}));

  // Onto a row as new or newer: only the local row goes.
  put(memo(3, 100, "local"), true);
  put(memo(13, 100, "remote"), false, 8);
  ASSERT_TRUE(sync_->rekey(uuid(3), uuid(13)));
  EXPECT_FALSE(stored(3).exists);
  EXPECT_EQ(stored(13), (Stored{true, "remote", 100, false, "8", "100"}));
}

TEST_F(SyncStorageTest, RekeyWithUnusableIdsChangesNothingAndLogsNothing) {
  put(memo(1, 100), true);
  std::string upper = uuid(1);
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  log::Capture log;
  const std::pair<std::string, std::string> cases[] = {
      {uuid(1), upper},         // the same id in another case
      {uuid(1), "not-a-uuid"},  // no usable target
      {"", uuid(2)},
      {uuid(5), uuid(6)},  // no row to move
  };
  for (const auto& [from, to] : cases) EXPECT_TRUE(sync_->rekey(from, to)) << from << " " << to;
  EXPECT_EQ(stored(1), (Stored{true, "word1", 100, true, "<null>", "100"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM memo_items"), "1");
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SyncStorageTest, ApplyRemoteKeepsNewerPendingChangesAndOtherwiseTakesTheRemoteRow) {
  struct Case {
    const char* name;
    std::optional<SyncMemo> local;
    bool local_pending;
    SyncMemo remote;
    Stored after;
  };
  const std::string now = std::to_string(kNow);
  const Case cases[] = {
      {"tombstone for no row", std::nullopt, false, tombstone(1, 100), {}},
      {"new live row",
       std::nullopt,
       false,
       memo(2, 100, "remote"),
       {true, "remote", 100, false, now, "100"}},
      {"pending, same time: the remote wins the tie",
       memo(3, 100, "local"),
       true,
       memo(3, 100, "remote"),
       {true, "remote", 100, false, now, "100"}},
      {"pending and newer",
       memo(4, 200, "local"),
       true,
       memo(4, 100, "remote"),
       {true, "local", 200, true, "<null>", "200"}},
      {"not pending and newer",
       memo(5, 200, "local"),
       false,
       memo(5, 100, "remote"),
       {true, "remote", 100, false, now, "200"}},
      {"tombstone over an older pending row", memo(6, 100, "local"), true, tombstone(6, 200), {}},
      {"tombstone over a newer pending row",
       memo(7, 300, "local"),
       true,
       tombstone(7, 200),
       {true, "local", 300, true, "<null>", "300"}},
      {"live row over a local tombstone",
       tombstone(8, 100),
       false,
       memo(8, 200, "back"),
       {true, "back", 200, false, now, "100"}},
  };
  for (const Case& c : cases) {
    if (c.local) put(*c.local, c.local_pending);
  }
  std::vector<SyncMemo> remote;
  for (const Case& c : cases) remote.push_back(c.remote);

  auto stats = sync_->apply_remote(remote);
  ASSERT_TRUE(stats) << stats.error().display();
  EXPECT_EQ(*stats, (ApplyStats{1, 3, 1, 3}));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(stored(static_cast<int>(i) + 1), cases[i].after) << cases[i].name;
  }
}

TEST_F(SyncStorageTest, ApplyRemoteNormalisesIdsAndSeesItsOwnEarlierWrites) {
  SyncMemo upper = memo(1, 100, "first");
  std::transform(upper.id.begin(), upper.id.end(), upper.id.begin(), ::toupper);
  SyncMemo again = memo(1, 200, "second");
  SyncMemo bad = memo(2, 100);
  bad.id = "42";
  auto stats = sync_->apply_remote(std::vector{upper, again, bad});
  ASSERT_TRUE(stats);
  EXPECT_EQ(*stats, (ApplyStats{1, 1, 0, 1}));
  EXPECT_EQ(stored(1).headword, "second");
  EXPECT_EQ(stored(1).created_at, "100");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM memo_items"), "1");
}

TEST_F(SyncStorageTest, AFailedWriteRollsBackTheWholeCallAndIsReported) {
  put(memo(1, 100, "old"), false);
  fail_writes_of("boom");
  log::Capture log;
  std::vector<SyncMemo> rows = {memo(1, 200, "new"), memo(2, 200), memo(3, 200, "boom"),
                                memo(4, 200)};
  auto stats = sync_->apply_remote(rows);
  ASSERT_FALSE(stats);
  EXPECT_NE(stats.error().display().find("refused by the test"), std::string::npos);
  EXPECT_EQ(stored(1).headword, "old");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM memo_items"), "1");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("WARN notebook sync storage failed step=apply_remote error="),
            std::string::npos)
      << log.lines()[0];
}

TEST_F(SyncStorageTest, TheCursorIsAJsonStringInTheSettings) {
  EXPECT_EQ(cursor(), std::nullopt);
  ASSERT_TRUE(sync_->set_sync_cursor("c\"42"));
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'sync.memo.cursor'"), R"("c\"42")");
  EXPECT_EQ(cursor(), std::optional<std::string>("c\"42"));
  ASSERT_TRUE(sync_->set_sync_cursor(std::nullopt));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key = 'sync.memo.cursor'"), "0");

  log::Capture log;
  exec("INSERT INTO settings (key, value) VALUES ('sync.memo.cursor', '17')");
  EXPECT_EQ(cursor(), std::nullopt);  // JSON, but not a cursor
  EXPECT_TRUE(log.lines().empty());
  exec("UPDATE settings SET value = '{' WHERE key = 'sync.memo.cursor'");
  EXPECT_FALSE(sync_->sync_cursor());  // not JSON: a failure, not a fresh start
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_NE(log.lines()[0].find("step=sync_cursor"), std::string::npos);
}

TEST_F(SyncStorageTest, APulledPageMovesTheCursorOnlyTogetherWithItsRows) {
  ASSERT_TRUE(sync_->set_sync_cursor("c1"));
  auto applied = sync_->apply_pulled_page(std::vector{memo(1, 100), memo(2, 100)}, "c2");
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, (ApplyStats{2, 0, 0, 0}));
  EXPECT_EQ(cursor(), std::optional<std::string>("c2"));

  // A page without a cursor leaves the stored one; a cursor alone moves it.
  ASSERT_TRUE(sync_->apply_pulled_page(std::vector{memo(3, 100)}, std::nullopt));
  EXPECT_EQ(cursor(), std::optional<std::string>("c2"));
  ASSERT_TRUE(sync_->apply_pulled_page({}, "c3"));
  EXPECT_EQ(cursor(), std::optional<std::string>("c3"));

  // A page whose rows cannot be written keeps the cursor before it, so the
  // next pull asks for the same rows again.
  fail_writes_of("boom");
  EXPECT_FALSE(sync_->apply_pulled_page(std::vector{memo(4, 100), memo(5, 100, "boom")}, "c4"));
  EXPECT_EQ(cursor(), std::optional<std::string>("c3"));
  EXPECT_FALSE(stored(4).exists);
}

TEST_F(SyncStorageTest, PushResultsReKeyBeforeTheyAcknowledgeAndAdopt) {
  put(memo(1, 100, "applied"), true);
  put(memo(2, 100, "merged"), true);
  put(memo(3, 100, "stale"), true);
  PushResults results;
  results.rekeys = {{uuid(2), uuid(12)}};
  // An acknowledgement under the old id of the merged row finds nothing to
  // mark: the row was moved first.
  results.acknowledged = {memo(1, 100, "applied"), memo(2, 100, "merged")};
  results.acknowledged_at = kNow;
  results.adopted = {memo(12, 100, "merged"), memo(3, 300, "stale on the service")};

  auto stats = sync_->record_push_results(results);
  ASSERT_TRUE(stats) << stats.error().display();
  EXPECT_EQ(*stats, (ApplyStats{0, 2, 0, 0}));
  const std::string now = std::to_string(kNow);
  EXPECT_EQ(stored(1), (Stored{true, "applied", 100, false, now, "100"}));
  EXPECT_FALSE(stored(2).exists);
  EXPECT_EQ(stored(12), (Stored{true, "merged", 100, false, now, "100"}));
  EXPECT_EQ(stored(3), (Stored{true, "stale on the service", 300, false, now, "100"}));
}

TEST_F(SyncStorageTest, AFailedPushRecordLeavesEveryRowPending) {
  put(memo(1, 100), true);
  put(memo(2, 100), true);
  fail_writes_of("boom");
  PushResults results;
  results.rekeys = {{uuid(1), uuid(11)}};
  results.acknowledged = {memo(2, 100)};
  results.acknowledged_at = kNow;
  results.adopted = {memo(3, 100, "boom")};
  EXPECT_FALSE(sync_->record_push_results(results));
  EXPECT_EQ(stored(1), (Stored{true, "word1", 100, true, "<null>", "100"}));
  EXPECT_TRUE(stored(2).pending);
  EXPECT_EQ(sync_->pending_count(), 2u);
}

TEST_F(SyncStorageTest, ASignInResetMarksEveryRowAndForgetsTheCursor) {
  put(memo(1, 100), false, 5);
  put(tombstone(2, 100), false, 5);
  ASSERT_TRUE(sync_->set_sync_cursor("c9"));
  ASSERT_TRUE(sync_->reset_for_sign_in());
  EXPECT_EQ(sync_->pending_count(), 2u);
  EXPECT_EQ(cursor(), std::nullopt);
  ASSERT_TRUE(sync_->mark_all_dirty());
  EXPECT_EQ(sync_->pending_count(), 2u);
}

}  // namespace
}  // namespace quarn::store
