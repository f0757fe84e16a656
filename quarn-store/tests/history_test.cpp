#include "quarn/store/history.hpp"
#include "history_rows.hpp"
#include "quarn/core/json_forms.hpp"

#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "store_impl.hpp"
#include "support/results.hpp"
#include "support/store_fixture.hpp"
#include "support/test_time.hpp"

namespace quarn::store {
namespace {

using core::LookupKind;
using core::LookupResult;
using testing::sentence_result;
using testing::word_result;

using testing::kNow;

class HistoryTest : public testing::StoreFixture {
 protected:
  std::string record(const LookupResult& result, std::int64_t at,
                     CaptureMethod method = CaptureMethod::Uia, LookupSource source = {}) {
    auto id = History(store()).record(result, method, source, at);
    EXPECT_TRUE(id.has_value()) << id.error().display();
    return id.value_or("");
  }

  std::optional<LookupResult> answer(std::string_view text, std::optional<std::string_view> context,
                                     std::int64_t now = kNow) {
    auto found = History(store()).recent_answer(text, context, "en", "de", now);
    EXPECT_TRUE(found.has_value()) << found.error().display();
    return found.value_or(std::nullopt);
  }

  std::string row_count() { return scalar("SELECT COUNT(*) FROM history"); }

  // Inserts a row with a stored answer text of one's own.
  void insert_raw(const std::string& id, const std::string& text, std::int64_t at,
                  const std::string& result_json) {
    store().impl().with_connection([&](sqlite::Connection& c) {
      auto insert = c.prepare(
          "INSERT INTO history VALUES (?1, ?2, 'word', 'en', 'de', '', 'uia', NULL, NULL, NULL, "
          "?3, ?4)");
      ASSERT_TRUE(insert->bind_all({id, text, at, result_json}));
      ASSERT_TRUE(insert->run());
    });
  }
};

TEST_F(HistoryTest, RecordWritesEveryColumn) {
  LookupResult result = word_result("bank", "the side of a river");
  result.context_sentence = "By the bank.";
  const std::string id = record(result, kNow, CaptureMethod::Ocr,
                                {"reader.exe", "Reader", "Doc - Reader", "https://x"});
  EXPECT_EQ(normalize_entry_id(id), id);

  auto entries = History(store()).recent(10);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  const HistoryEntry& entry = entries->front();
  EXPECT_EQ(entry, (HistoryEntry{id, "bank", LookupKind::word, "en", "de", "the side of a river",
                                 CaptureMethod::Ocr, "reader.exe", "Doc - Reader", "By the bank.",
                                 kNow, core::lookup_result_to_json(result)}));
}

TEST_F(HistoryTest, RecordReusesARowOfTheSameTextAndKindWithinAMinute) {
  struct Case {
    std::int64_t gap;
    LookupKind second_kind;
    std::string rows;
  };
  for (const Case& c : {Case{59'999, LookupKind::word, "1"}, Case{60'000, LookupKind::word, "1"},
                        Case{60'001, LookupKind::word, "2"}, Case{1, LookupKind::phrase, "2"}}) {
    exec("DELETE FROM history");
    const std::string first = record(word_result("run"), kNow);
    LookupResult second = word_result("run", "newer meaning");
    second.kind = c.second_kind;
    second.source_language = "fr";
    second.context_sentence = "context";
    const std::string second_id =
        record(second, kNow + c.gap, CaptureMethod::Selection, {"b.exe", {}, "B", {}});
    EXPECT_EQ(row_count(), c.rows) << c.gap;
    if (c.rows == "1") {
      EXPECT_EQ(second_id, first);
      auto entry = History(store()).recent(1).value().front();
      EXPECT_EQ(entry.created_at, kNow + c.gap);
      EXPECT_EQ(entry.source_language, "fr");
      EXPECT_EQ(entry.summary, "newer meaning");
      EXPECT_EQ(entry.method, CaptureMethod::Selection);
      EXPECT_EQ(entry.app, "b.exe");
      EXPECT_EQ(entry.context_sentence, "context");
      EXPECT_EQ(entry.result_json, core::lookup_result_to_json(second));
    } else {
      EXPECT_NE(second_id, first);
    }
  }
}

TEST_F(HistoryTest, RecentAnswerMatchesContextExactly) {
  record(word_result("run", "without"), kNow - 240'000);
  LookupResult with_context = word_result("run", "with");
  with_context.context_sentence = "We run.";
  record(with_context, kNow - 120'000);  // more than a minute later: a row of its own

  EXPECT_EQ(answer("run", std::nullopt)->word->sense_in_context, "without");
  EXPECT_EQ(answer("run", "We run.")->word->sense_in_context, "with");
  EXPECT_EQ(answer("run", "we run."), std::nullopt);
  EXPECT_EQ(answer("Run", std::nullopt), std::nullopt);
  EXPECT_EQ(answer("run", ""), std::nullopt);
  auto other_pair = History(store()).recent_answer("run", std::nullopt, "en", "fr", kNow);
  EXPECT_EQ(other_pair.value(), std::nullopt);
}

TEST_F(HistoryTest, RecentAnswerWindowIsThirtyDaysInclusive) {
  record(word_result("edge"), kNow - kStoredAnswerWindowMs);
  EXPECT_TRUE(answer("edge", std::nullopt).has_value());
  EXPECT_FALSE(answer("edge", std::nullopt, kNow + 1).has_value());
}

TEST_F(HistoryTest, RecentAnswerSkipsUnreadableAndUnusableRows) {
  const LookupResult usable = word_result("run", "older but usable");
  insert_raw("a", "run", kNow - 50, core::lookup_result_to_json(usable));
  LookupResult no_meaning = word_result("run");
  no_meaning.word->sense_in_context.reset();
  insert_raw("b", "run", kNow - 40, core::lookup_result_to_json(no_meaning));
  std::string no_provider = core::lookup_result_to_json(word_result("run", "x"));
  no_provider.replace(no_provider.find(",\"provider\":\"Quarn\""), 19, "");
  insert_raw("c", "run", kNow - 30, no_provider);
  insert_raw("d", "run", kNow - 20, "not json at all");
  insert_raw("e", "run", kNow - 10, core::lookup_result_to_json(sentence_result("run", "  ")));

  EXPECT_EQ(answer("run", std::nullopt), usable);

  exec("DELETE FROM history WHERE id = 'a'");
  EXPECT_EQ(answer("run", std::nullopt), std::nullopt);
}

TEST_F(HistoryTest, RecentAnswerFailsOnAColumnOfTheWrongClass) {
  insert_raw("a", "run", kNow, "x");
  exec("UPDATE history SET result_json = x'7b7d'");
  auto found = History(store()).recent_answer("run", std::nullopt, "en", "de", kNow);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(HistoryTest, SetResultAttachesAndReplacesTheExplanation) {
  History history(store());
  EXPECT_EQ(history.set_result("run", std::nullopt, "en", "de", "why", kNow).value(), false);
  EXPECT_EQ(row_count(), "0");

  const std::string old_id = record(word_result("run", "old"), kNow - 120'000);
  record(word_result("run", "new"), kNow - 1'000);
  EXPECT_EQ(history.set_result("run", std::nullopt, "en", "de", "first", kNow).value(), true);
  EXPECT_EQ(history.set_result("run", std::nullopt, "en", "de", "second", kNow).value(), true);

  auto stored = answer("run", std::nullopt);
  EXPECT_EQ(stored->word->sense_in_context, "new");
  EXPECT_EQ(stored->explanation, "second");
  const auto old = core::lookup_result_from_json(
      scalar("SELECT result_json FROM history WHERE id = '" + old_id + "'"));
  EXPECT_EQ(old->explanation, std::nullopt) << "only the newest usable row is rewritten";
}

TEST_F(HistoryTest, RecentListsNewestFirstWithinTheLimit) {
  History history(store());
  record(word_result("a"), 1'000'000);
  record(word_result("b"), 3'000'000);
  record(word_result("c"), 2'000'000);
  EXPECT_TRUE(history.recent(0).value().empty());
  auto two = history.recent(2).value();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].text, "b");
  EXPECT_EQ(two[1].text, "c");
  EXPECT_EQ(history.recent(UINT64_MAX).value().size(), 3u);
}

TEST_F(HistoryTest, RowsReadBackForgivingKindAndMethodButStrictClasses) {
  exec(
      "INSERT INTO history VALUES ('1', 't', 'Phrase', 'en', 'de', '', 'OCR', NULL, NULL, NULL, "
      "3, '{}'), ('2', 't', 'paragraph', 'en', 'de', '', 'selection', 'a', 't', 'c', 2, '{}'), "
      "('3', 't', 'sentence', 'en', 'de', '', 'ocr', NULL, NULL, NULL, 1, '{}')");
  auto entries = History(store()).recent(10).value();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].kind, LookupKind::word);
  EXPECT_EQ(entries[0].method, CaptureMethod::Uia);
  EXPECT_EQ(entries[1].kind, LookupKind::paragraph);
  EXPECT_EQ(entries[1].method, CaptureMethod::Selection);
  EXPECT_EQ(entries[2].kind, LookupKind::sentence);
  EXPECT_EQ(entries[2].method, CaptureMethod::Ocr);

  exec("UPDATE history SET created_at = 'two' WHERE id = '2'");
  auto failed = History(store()).recent(10);
  ASSERT_FALSE(failed.has_value()) << "one unreadable row fails the list";
  EXPECT_EQ(failed.error().kind(), StoreError::Kind::Sqlite);
}

TEST_F(HistoryTest, ClearDeletesEverything) {
  record(word_result("a"), 1'000'000);
  record(word_result("b"), 1'000'000);
  EXPECT_EQ(History(store()).clear().value(), 2u);
  EXPECT_EQ(row_count(), "0");
  EXPECT_EQ(History(store()).clear().value(), 0u);
}

TEST_F(HistoryTest, PurgeExpiredFollowsTheRetentionWindow) {
  using core::HistoryRetention;
  struct Case {
    HistoryRetention retention;
    std::int64_t window;  // 0: nothing is purged
  };
  for (const Case& c :
       {Case{HistoryRetention::days7, 604'800'000}, Case{HistoryRetention::days30, 2'592'000'000},
        Case{HistoryRetention::days90, 7'776'000'000}, Case{HistoryRetention::forever, 0},
        Case{HistoryRetention::none, 0}}) {
    exec("DELETE FROM history");
    const std::int64_t limit = kNow - (c.window == 0 ? 604'800'000 : c.window);
    record(word_result("older"), limit - 1);
    record(word_result("at the limit"), limit);
    record(word_result("newer"), kNow);
    auto purged = History(store()).purge_expired(c.retention, kNow);
    ASSERT_TRUE(purged.has_value());
    EXPECT_EQ(*purged, c.window == 0 ? 0u : 1u) << core::enum_word(c.retention);
    EXPECT_EQ(row_count(), c.window == 0 ? "3" : "2");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM history WHERE text = 'at the limit'"), "1");
  }
}

TEST_F(HistoryTest, PurgeWithoutAWindowDoesNotTouchTheDatabase) {
  exec("DROP TABLE history");
  EXPECT_EQ(History(store()).purge_expired(core::HistoryRetention::forever, kNow).value(), 0u);
  EXPECT_FALSE(History(store()).purge_expired(core::HistoryRetention::days7, kNow).has_value());
}

TEST_F(HistoryTest, FailedRecordChangesNothingAndLeavesTheStoreUsable) {
  record(word_result("keep"), kNow);
  // A trigger that refuses inserts makes the write step fail mid-transaction.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON history BEGIN SELECT RAISE(ABORT, 'refused'); END");
  auto failed = History(store()).record(word_result("new"), CaptureMethod::Uia, {}, kNow);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().display(), "database error: refused");
  EXPECT_FALSE(
      store().impl().with_connection([](sqlite::Connection& c) { return c.in_transaction(); }));
  exec("DROP TRIGGER refuse");
  EXPECT_EQ(row_count(), "1");
  record(word_result("new"), kNow);
  EXPECT_EQ(row_count(), "2");
}

TEST_F(HistoryTest, LookupHistoryAnswersAtTheCallersTimeAndTurnsFailuresIntoWarnings) {
  record(word_result("run"), kNow);
  core::LookupHistory& lookup_history = store();
  EXPECT_TRUE(lookup_history.recent_answer("run", std::nullopt, "en", "de", kNow).has_value());
  EXPECT_FALSE(lookup_history
                   .recent_answer("run", std::nullopt, "en", "de", kNow + kStoredAnswerWindowMs + 1)
                   .has_value());

  log::Capture capture;
  exec("DROP TABLE history");
  EXPECT_EQ(lookup_history.recent_answer("run", std::nullopt, "en", "de", kNow), std::nullopt);
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" WARN history lookup failed; asking the server error=database error: "
                          "no such table: history"),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace quarn::store
