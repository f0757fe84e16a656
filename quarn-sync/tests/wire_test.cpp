// The record readers of the service's answers and the notebook row on the wire.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "page_scan.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/sync/iso8601.hpp"
#include "quarn/sync/wire.hpp"
#include "support/wire_samples.hpp"
#include "wire_readers.hpp"

namespace quarn::sync {
namespace {

using testing::bare_memo_json;
using testing::bare_row;
using testing::full_memo_json;
using testing::full_row;
using testing::pull_answer;

// Reads `text` with `read`; the record, or the reader's message without its place.
template <typename Read>
auto read_text(std::string_view text, Read read) {
  // EXPECT_TRUE is used because ASSERT_TRUE can't return from a function that gives back a value.
  // The texts passed here therefore have to be valid JSON, so that `read` is what accepts or
  // refuses them; texts with broken syntax are tested through the functions that take a whole
  // answer.
  json::JsonResult<json::Value> value = json::parse(text);
  EXPECT_TRUE(value) << text << ": " << value.error().display();
  return read(*value);
}

// Turns success into an empty string, so one comparison covers both the texts that read and those
// that are refused. It takes message() and not display(), which would add the line and column to
// the text.
template <typename T>
std::string message_of(const json::JsonResult<T>& read) {
  return read ? std::string() : read.error().message();
}

struct Case {
  std::string text;
  std::string message;  // empty when the text reads
};

template <typename Read>
void expect_messages(std::initializer_list<Case> cases, Read read) {
  // EXPECT_EQ lets the loop go on after a mismatch, and the text is printed with it because the
  // message alone would not tell which case failed.
  for (const Case& c : cases) {
    EXPECT_EQ(message_of(read_text(c.text, read)), c.message) << c.text;
  }
}

TEST(WireMemoTest, ReadsWhatThePushWritesInAnyKeyOrder) {
  // The expected value comes from the push side: full_row() goes through row_to_wire_memo(), while
  // the text comes from full_memo_json(). A member that is added to only one of the two directions
  // shows up here as a difference.
  json::JsonResult<WireMemo> memo = read_text(full_memo_json("m-1"), read_wire_memo);
  ASSERT_TRUE(memo) << memo.error().display();
  EXPECT_EQ(*memo, row_to_wire_memo(full_row("m-1")));

  // The keys are shuffled, with `id` next to last, so a reader that relied on position would fail.
  // `note` is left out and `deletedAt` is null: both must come back as none, while the empty
  // `lemma` and the empty `tags` list must come back as present but empty.
  std::string reordered =
      R"({"updatedAt":"2024-01-01T00:00:00.000Z","targetLanguage":"fr","tags":[],"meaning":"m",)"
      R"("lemma":"","sourceLanguage":"en","headword":"h","id":"x","deletedAt":null})";
  json::JsonResult<WireMemo> read = read_text(reordered, read_wire_memo);
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(read->id, "x");
  EXPECT_EQ(read->lemma, "");  // an empty text is not none
  EXPECT_EQ(read->tags, std::vector<std::string>{});
  EXPECT_EQ(read->deleted_at, std::nullopt);
  EXPECT_EQ(read->note, std::nullopt);
}

// A fault in a member is reported when that member is reached, and missing fields are named only
// after the whole object has been read. So `{"id":"x","headword":null}` complains about the null
// and not about the absent `meaning`. When several fields are missing, the first in wire order is
// named: a text without `id` and `updatedAt` gives `id`.
TEST(WireMemoTest, ShapeFaultsAreNamedInDocumentOrder) {
  const std::string bare = bare_memo_json("m-1");
  // Puts the extra members before those of the bare memo; substr(1) drops its opening brace. An
  // added `id` is thus the first one, and the memo's own `id` is the duplicate. A member added
  // under a name the bare memo lacks, such as `note`, reads as if it had been there from the
  // start.
  auto with = [&](std::string members) { return "{" + members + "," + bare.substr(1); };
  // Keys are compared after their escapes are resolved, and case counts: `ID` is just an unknown
  // key and can't stand in for `id`. Unknown keys may hold nested values and may even repeat, but
  // a known key may not, even when its first value was null.
  expect_messages(
      {
          {bare, ""},
          {with(R"("unknown":{"nested":[1,{"id":2}]},"unknown":3)"), ""},
          {with(R"("\u006eote":"escaped key")"), ""},
          {with(R"("ID":"other case")"), ""},
          {R"({"headword":"h","meaning":"m","sourceLanguage":"en","targetLanguage":"fr"})",
           "missing field `id`"},
          {R"({"ID":"x","headword":"h","meaning":"m","sourceLanguage":"en","targetLanguage":"fr",)"
           R"("updatedAt":"t"})",
           "missing field `id`"},
          {R"({"id":"x","headword":"h","meaning":"m","sourceLanguage":"en","targetLanguage":"fr"})",
           "missing field `updatedAt`"},
          {with(R"("note":null,"note":"x")"), "duplicate field `note`"},
          {with(R"("id":"first")"), "duplicate field `id`"},
          {with(R"("tags":[null])"), "invalid type: null, expected a string"},
          {with(R"("tags":"fav")"), "invalid type: string \"fav\", expected a sequence"},
          {with(R"("tags":{})"), "invalid type: map, expected a sequence"},
          {with(R"("lemma":5)"), "invalid type: integer `5`, expected a string"},
          {R"({"id":"x","headword":null})", "invalid type: null, expected a string"},
          {R"({"id":"x","headword":"h","meaning":"m","sourceLanguage":"en","targetLanguage":"fr",)"
           R"("updatedAt":1704067200000})",
           "invalid type: integer `1704067200000`, expected a string"},
          {"null", "invalid type: null, expected struct WireMemo"},
          {"\"memo\"", "invalid type: string \"memo\", expected struct WireMemo"},
          {"[]", "invalid length 0, expected struct WireMemo with 21 elements"},
      },
      read_wire_memo);
}

TEST(WireMemoTest, ArrayFormHoldsTheValuesInWireOrder) {
  // Holds 20 of the 21 values, up to `updatedAt`; each use below adds the end. The order is that
  // of the keys in the push request, so `tags` is the 19th value and `deletedAt` the 21st.
  const std::string values =
      R"("x","h",null,null,null,"m",null,null,null,null,null,"en","fr",null,null,null,null,)"
      R"(null,["t"],"2024-01-01T00:00:00.000Z")";
  json::JsonResult<WireMemo> memo = read_text("[" + values + ",null]", read_wire_memo);
  ASSERT_TRUE(memo) << memo.error().display();
  EXPECT_EQ(memo->id, "x");
  EXPECT_EQ(memo->tags, std::vector<std::string>{"t"});
  EXPECT_EQ(memo->updated_at, "2024-01-01T00:00:00.000Z");
  // Too few and too many values fail differently. The 20 values alone give an invalid length, as
  // trailing nulls can't be left out in this form, while a 22nd value counts as trailing
  // characters.
  expect_messages(
      {{"[" + values + "]", "invalid length 20, expected struct WireMemo with 21 elements"},
       {"[" + values + ",null,1]", "trailing characters"}},
      read_wire_memo);
}

TEST(WireMemoTest, ConversionsKeepEveryMemberAndRefuseBadTimes) {
  // Each row goes to the wire form and back and must come out equal. The second argument of
  // full_row() adds a deletion time, and the last row has an empty list of tags in place of none,
  // two states that the round trip must not merge.
  for (const store::SyncMemo& row : {full_row("a"), full_row("b", true), bare_row("c"), [] {
                                       store::SyncMemo empty_tags = bare_row("d");
                                       empty_tags.tags = std::vector<std::string>{};
                                       return empty_tags;
                                     }()}) {
    DecodeResult<store::SyncMemo> back = wire_memo_to_row(row_to_wire_memo(row));
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, row) << row.id;
  }
  WireMemo memo = row_to_wire_memo(bare_row("m-9"));
  memo.deleted_at = "2024-01-01T00:00:00Z";
  // The time is written without milliseconds here, unlike the form the push writes, and still
  // converts: 2024-01-01T00:00:00Z is 1,704,067,200 seconds after the epoch, times 1000.
  EXPECT_EQ(wire_memo_to_row(memo)->deleted_at, 1'704'067'200'000);
  // A date without a time of day is refused, and the message carries the memo's id and the text as
  // it was received, so that one bad row can be found among many.
  memo.updated_at = "2024-01-01";
  EXPECT_EQ(wire_memo_to_row(memo).error().display(), "memo m-9 has a bad timestamp: 2024-01-01");
  // `updated_at` has to be made valid again first; otherwise the error could come from it and the
  // check of `deleted_at` would prove nothing.
  memo.updated_at = "2024-01-01T00:00:00Z";
  memo.deleted_at = "yesterday";
  EXPECT_EQ(wire_memo_to_row(memo).error().display(), "memo m-9 has a bad timestamp: yesterday");
}

TEST(WireMemoTest, PushWritesEveryKeyInWireOrderWithNulls) {
  // The whole text is compared, which fixes the order of the keys and the rule that an absent
  // value is written as null and not left out. Adding or moving a member of the memo changes this
  // text, and with it the positions that the array form relies on.
  EXPECT_EQ(write_push_request(std::vector<store::SyncMemo>{bare_row("m-1")}),
            R"({"items":[{"id":"m-1","headword":"word","lemma":null,"ipa":null,"pos":null,)"
            R"("meaning":"meaning","generalMeaning":null,"contextSentence":null,)"
            R"("contextTranslation":null,"example":null,"exampleTranslation":null,)"
            R"("sourceLanguage":"en","targetLanguage":"fr","sourceApp":null,"sourceAppName":null,)"
            R"("sourceTitle":null,"sourceUrl":null,"note":null,"tags":null,)"
            R"("updatedAt":"2024-01-01T00:00:00.000Z","deletedAt":null}]})");
  // With no rows the request is still an object with an empty `items` list, not an empty text.
  EXPECT_EQ(write_push_request({}), R"({"items":[]})");
  std::string escaped = write_push_request(std::vector<store::SyncMemo>{full_row("m-2", true)});
  // In the raw string `\n` and `\t` are a backslash and a letter: control characters have to leave
  // escaped, whereas the check mark goes out as it is.
  EXPECT_NE(escaped.find(R"("note":"line one\nline two\t✓")"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find(R"("tags":["fav","b2"])"), std::string::npos) << escaped;
  EXPECT_NE(escaped.find(R"("deletedAt":"2024-02-29T12:31:40.000Z")"), std::string::npos);
}

TEST(AccountRecordTest, PlanUserAndDeviceReadStrictly) {
  // The small records follow the same rules as the memo: unknown keys are skipped, the array form
  // is accepted at its exact length, and duplicates are refused even when both values are equal.
  expect_messages(
      {
          {R"({"id":"pro","name":"Pro","extra":{"deep":[[]]}})", ""},
          {R"(["pro","Pro"])", ""},
          {"{}", "missing field `id`"},
          {R"({"id":"pro"})", "missing field `name`"},
          {R"({"id":"pro","id":"pro","name":"Pro"})", "duplicate field `id`"},
          {R"({"id":null,"name":"Pro"})", "invalid type: null, expected a string"},
          {R"(["pro"])", "invalid length 1, expected struct QuarnPlan with 2 elements"},
          {R"(["pro","Pro","x"])", "trailing characters"},
          {"7", "invalid type: integer `7`, expected struct QuarnPlan"},
      },
      read_quarn_plan);
  expect_messages(
      {
          {R"({"id":"u","email":null})", ""},
          {"{}", "missing field `id`"},
          {R"({"id":"u","email":null,"email":"a@b.c"})", "duplicate field `email`"},
          {R"(["u"])", "invalid length 1, expected struct QuarnUser with 2 elements"},
      },
      read_quarn_user);
  // `createdAt` is taken as plain text, so "not a time" is no fault here; a number in `lastSeenAt`
  // still is, because the type of an optional field is checked once it is present.
  expect_messages(
      {
          {R"({"id":"d","name":"Desk","platform":"windows","createdAt":"not a time"})", ""},
          {R"({"id":"d"})", "missing field `name`"},
          {R"({"id":"d","name":"n","platform":"p","lastSeenAt":5})",
           "invalid type: integer `5`, expected a string"},
          {"null", "invalid type: null, expected struct DeviceRecord"},
      },
      read_device_record);
  // The table above only shows that these texts read. The values are checked here: a null email
  // becomes none, and the creation time keeps its exact text.
  json::JsonResult<QuarnUser> user = read_text(R"({"id":"u","email":null})", read_quarn_user);
  EXPECT_EQ(user->email, std::nullopt);
  json::JsonResult<DeviceRecord> device =
      read_text(R"({"id":"d","name":"Desk","platform":"windows","createdAt":"not a time"})",
                read_device_record);
  EXPECT_EQ(device->created_at, "not a time");
}

// The limit and the used count are looked up separately, each falling back from its monthly key to
// its daily one when the monthly is absent or null. A monthly limit of 100 with only `usedToday` 4
// therefore gives 96 remaining. When a count is found under neither key, the error names the
// monthly key, and the limit is checked first.
TEST(AccountRecordTest, QuotaPrefersMonthlyCountsAndNeedsALimitAndAUsedCount) {
  struct QuotaCase {
    std::string text;
    std::optional<Quota> quota;
    std::string message;
  };
  // The members of Quota stand in the order reset time, limit, used, remaining. `remaining` is
  // taken from the text if it is there, as in the case with 3 where 100 - 10 would give 90;
  // otherwise it is limit minus used, held at zero. With limit 1 and used 4294967295, the largest
  // u32, an unsigned subtraction would wrap round to 2 instead. Counts must be written as
  // integers: even 5.0 is refused.
  const QuotaCase cases[] = {
      {R"({"lookupsPerDay":20,"usedToday":5})", Quota{std::nullopt, 20, 5, 15}, ""},
      {R"({"lookupsPerMonth":100,"usedThisMonth":120})", Quota{std::nullopt, 100, 120, 0}, ""},
      {R"({"lookupsPerMonth":100,"usedThisMonth":10,"remaining":3,"resetsAt":"soon"})",
       Quota{"soon", 100, 10, 3}, ""},
      {R"({"lookupsPerMonth":null,"lookupsPerDay":10,"usedToday":0})",
       Quota{std::nullopt, 10, 0, 10}, ""},
      {R"({"lookupsPerMonth":100,"usedToday":4,"usedThisMonth":null})",
       Quota{std::nullopt, 100, 4, 96}, ""},
      {R"({"lookupsPerDay":1,"usedToday":4294967295})", Quota{std::nullopt, 1, 4294967295u, 0}, ""},
      {R"({"lookupsPerMonth":100})", std::nullopt, "quota without usedThisMonth"},
      {R"({"usedThisMonth":1})", std::nullopt, "quota without lookupsPerMonth"},
      {"{}", std::nullopt, "quota without lookupsPerMonth"},
      {R"({"lookupsPerMonth":100,"usedThisMonth":1,"remaining":-1})", std::nullopt,
       "invalid value: integer `-1`, expected u32"},
      {R"({"lookupsPerMonth":4294967296,"usedThisMonth":1})", std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"lookupsPerMonth":5,"usedToday":1.5})", std::nullopt,
       "invalid type: floating point `1.5`, expected u32"},
      {R"({"lookupsPerMonth":5,"usedToday":5.0})", std::nullopt,
       "invalid type: floating point `5.0`, expected u32"},
      {R"({"lookupsPerMonth":5,"usedToday":"3"})", std::nullopt,
       "invalid type: string \"3\", expected u32"},
      {R"({"lookupsPerMonth":5,"usedToday":true})", std::nullopt,
       "invalid type: boolean `true`, expected u32"},
      {R"({"lookupsPerMonth":5,"usedToday":1,"resetsAt":1})", std::nullopt,
       "invalid type: integer `1`, expected a string"},
  };
  for (const QuotaCase& c : cases) {
    json::JsonResult<Quota> quota = read_text(c.text, read_quota_wire);
    EXPECT_EQ(message_of(quota), c.message) << c.text;
    // Cases without a quota are the ones that must fail, and the message check above has already
    // covered them.
    if (c.quota) {
      // value_or() gives an empty Quota when the read failed, so a failing case is reported as a
      // mismatch and the remaining cases still run.
      EXPECT_EQ(quota.value_or(Quota{}), *c.quota) << c.text;
    }
  }
}

TEST(AccountRecordTest, PushResultsKeepEveryOutcomeTextAndParseTheServerTime) {
  // The outcome is kept as whatever text came, even an empty one; sorting out the outcomes that
  // matter is left to read_push_answer().
  json::JsonResult<std::vector<PushResultWire>> results = read_text(
      R"([{"id":"a","outcome":"","serverUpdatedAt":"2024-01-01T00:00:00+01:00"},)"
      R"({"id":"b","outcome":"stale","serverUpdatedAt":"2024-01-01T00:00:00","item":null},)"
      R"({"id":"c","outcome":"merged","serverUpdatedAt":"","canonicalId":"d"}])",
      read_push_results);
  ASSERT_TRUE(results) << results.error().display();
  ASSERT_EQ(results->size(), 3u);
  EXPECT_EQ((*results)[0].outcome, "");
  // The offset is taken off: midnight at +01:00 is 23:00 UTC on the day before, 3,600,000 ms less
  // than 1,704,067,200,000.
  EXPECT_EQ((*results)[0].server_updated_at, 1'704'063'600'000);
  // A time without an offset is not accepted as an instant. Unlike a bad time in a memo, it makes
  // only this value none and leaves the result readable; the same goes for the empty text of the
  // third result.
  EXPECT_EQ((*results)[1].server_updated_at, std::nullopt);
  EXPECT_EQ((*results)[1].item, std::nullopt);
  EXPECT_EQ((*results)[2].server_updated_at, std::nullopt);
  EXPECT_EQ((*results)[2].canonical_id, "d");
  // The leniency covers only the text of the server time: a number in its place is a type fault.
  // An item inside a result is read by the rules of a full memo, so one with nothing but an `id`
  // fails the whole list.
  expect_messages(
      {
          {"[]", ""},
          {"null", "invalid type: null, expected a sequence"},
          {"{}", "invalid type: map, expected a sequence"},
          {R"([{"id":"a"}])", "missing field `outcome`"},
          {R"([{"id":"a","outcome":"applied","serverUpdatedAt":5}])",
           "invalid type: integer `5`, expected a string"},
          {R"([["a","applied"]])",
           "invalid length 3, expected struct PushResultWire with 5 elements"},
          {R"([{"id":"a","outcome":"stale","item":{"id":"a"}}])", "missing field `headword`"},
      },
      read_push_results);
}

TEST(AnswerTest, DeviceAnswersReadTheirRecords) {
  DecodeResult<DeviceStart> start = read_device_start(
      R"({"code":"QRN-1","verificationUrl":"https://quarn.app/d","expiresIn":600,"more":1})");
  ASSERT_TRUE(start) << start.error().display();
  EXPECT_EQ(*start, (DeviceStart{"QRN-1", "https://quarn.app/d", 600}));
  // These functions take the raw text, so faults carry a place, counted from 1. A wrong value is
  // placed at its last character: `600.5` ends at column 51. A missing field is placed at the
  // closing brace, here column 39, since only there is it known to be missing. An empty text gives
  // column 0. Trailing characters win over missing fields: `{"code":"c"} x` has no
  // `verificationUrl` either, but the stray `x` is what gets reported.
  const std::pair<std::string, std::string> start_faults[] = {
      {R"({"verificationUrl":"u","expiresIn":600})", "missing field `code` at line 1 column 39"},
      {R"({"code":"c","verificationUrl":"u","expiresIn":600.5})",
       "invalid type: floating point `600.5`, expected u64 at line 1 column 51"},
      {R"({"code":"c","verificationUrl":"u","expiresIn":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 48"},
      {"{\n  \"code\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 11"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"code":"c"} x)", "trailing characters at line 1 column 14"},
  };
  for (const auto& [text, display] : start_faults) {
    EXPECT_EQ(read_device_start(text).error().display(), display) << text;
  }

  // Shared by the texts below so that each varies one other member. The plan may be absent or
  // null, with the same result, but the device is required and null does not count as one.
  const std::string device = R"("device":{"id":"d","name":"Desk-1","platform":"windows"})";
  DecodeResult<DeviceExchange> exchange =
      read_device_exchange(R"({"deviceToken":"t",)" + device + "}");
  ASSERT_TRUE(exchange) << exchange.error().display();
  EXPECT_EQ(exchange->device.name, "Desk-1");
  EXPECT_EQ(exchange->plan, std::nullopt);
  EXPECT_EQ(read_device_exchange(R"({"deviceToken":"t","plan":null,)" + device + "}")->plan,
            std::nullopt);
  EXPECT_EQ(
      read_device_exchange(R"({"deviceToken":"t","plan":{"id":"p","name":"Pro"},)" + device + "}")
          ->plan,
      (QuarnPlan{"p", "Pro"}));
  // Only the start of the message is compared, because display() goes on with the line and column.
  EXPECT_TRUE(read_device_exchange(R"({"deviceToken":"t"})")
                  .error()
                  .display()
                  .starts_with("missing field `device`"));
  EXPECT_TRUE(read_device_exchange(R"({"deviceToken":"t","device":null})")
                  .error()
                  .display()
                  .starts_with("invalid type: null, expected struct DeviceRecord"));
  EXPECT_TRUE(read_device_exchange(R"({"deviceToken":42,)" + device + "}")
                  .error()
                  .display()
                  .starts_with("invalid type: integer `42`, expected a string"));
}

TEST(AnswerTest, MeReadsTheAccountAndToleratesABadServerTime) {
  const std::string parts = R"("user":{"id":"u","email":""},"plan":{"id":"p","name":"Pro"},)"
                            R"("quota":{"lookupsPerDay":20,"usedToday":3})";
  // The server time lacks its time of day and the device is null: both become none without failing
  // the answer, and the empty email stays an empty text. The remaining count is worked out as 20 -
  // 3.
  DecodeResult<Me> me = read_me("{" + parts + R"(,"device":null,"serverTime":"2024-01-01"})");
  ASSERT_TRUE(me) << me.error().display();
  EXPECT_EQ(me->quota, (Quota{std::nullopt, 20, 3, 17}));
  EXPECT_EQ(me->user.email, "");
  EXPECT_EQ(me->device, std::nullopt);
  EXPECT_EQ(me->server_time, std::nullopt);
  EXPECT_EQ(read_me("{" + parts + R"(,"serverTime":"2024-01-01T00:00:00Z"})")->server_time,
            1'704'067'200'000);
  // User, plan and quota are all required. A fault inside the quota is placed at the end of the
  // quota object, column 75, and not at the outer brace in column 76. A server time of the wrong
  // type fails the answer, although an unreadable text in the same place does not.
  const std::pair<std::string, std::string> faults[] = {
      {R"({"user":{"id":"u"},"quota":{"lookupsPerDay":1,"usedToday":0}})", "missing field `plan`"},
      {R"({"plan":{"id":"p","name":"n"},"quota":{"lookupsPerDay":1,"usedToday":0}})",
       "missing field `user`"},
      {R"({"user":{"id":"u"},"plan":{"id":"p","name":"n"}})", "missing field `quota`"},
      {R"({"user":{"id":"u"},"plan":{"id":"p","name":"n"},"quota":{"usedThisMonth":3}})",
       "quota without lookupsPerMonth at line 1 column 75"},
      {R"({"user":{"id":"u"},"plan":{"id":"p","name":"n"},"quota":{"lookupsPerMonth":3}})",
       "quota without usedThisMonth"},
      {"{" + parts + R"(,"serverTime":5})", "invalid type: integer `5`, expected a string"},
      {"{" + parts + R"(,"device":"d"})",
       "invalid type: string \"d\", expected struct DeviceRecord"},
  };
  for (const auto& [text, start] : faults) {
    std::string display = read_me(text).error().display();
    EXPECT_TRUE(display.starts_with(start)) << text << " gave " << display;
  }
}

TEST(AnswerTest, PullPageConvertsEveryRowOrNone) {
  // The second memo has its time without milliseconds and must still equal bare_row("b"): rows
  // hold the instant in milliseconds, not the text.
  DecodeResult<PullPage> page = read_pull_page(
      pull_answer({full_memo_json("a"), bare_memo_json("b", "2024-01-01T00:00:00Z")}, true));
  ASSERT_TRUE(page) << page.error().display();
  ASSERT_EQ(page->rows.size(), 2u);
  EXPECT_EQ(page->rows[0], full_row("a"));
  EXPECT_EQ(page->rows[1], bare_row("b"));
  EXPECT_TRUE(page->has_more);
  EXPECT_EQ(page->next_cursor, "c-2");
  EXPECT_EQ(page->server_time, parse_iso8601_ms("2026-01-15T12:00:00.000Z"));

  // An absent, a null and an unreadable server time all give none. Each text brings its own
  // trailing comma, so that the first, empty one still leaves a valid object.
  for (std::string server_time : {"", R"("serverTime":null,)", R"("serverTime":"noon",)"}) {
    DecodeResult<PullPage> without =
        read_pull_page("{" + server_time + R"("items":[],"hasMore":false})");
    ASSERT_TRUE(without) << server_time;
    EXPECT_EQ(without->server_time, std::nullopt);
    EXPECT_EQ(without->next_cursor, std::nullopt);
  }
  // The last case has a good row before the bad one: the page fails as a whole and the good row is
  // not handed out, so a caller never gets part of a page.
  const std::pair<std::string, std::string> faults[] = {
      {R"({"hasMore":false})", "missing field `items`"},
      {R"({"items":[]})", "missing field `hasMore`"},
      {R"({"items":null,"hasMore":false})", "invalid type: null, expected a sequence"},
      {R"({"items":[null],"hasMore":false})", "invalid type: null, expected struct WireMemo"},
      {R"({"items":[],"hasMore":"no"})", "invalid type: string \"no\", expected a boolean"},
      {R"({"items":[],"hasMore":false,"nextCursor":7})",
       "invalid type: integer `7`, expected a string"},
      {R"({"items":[],"items":[],"hasMore":false})", "duplicate field `items`"},
      {pull_answer({bare_memo_json("ok"), bare_memo_json("late", "2024-01-01")}),
       "memo late has a bad timestamp: 2024-01-01"},
  };
  for (const auto& [text, start] : faults) {
    std::string display = read_pull_page(text).error().display();
    EXPECT_TRUE(display.starts_with(start)) << text << " gave " << display;
  }
}

TEST(AnswerTest, PlainPagesAreReadStraightFromTheText) {
  const std::string plain = pull_answer({full_memo_json("a"), bare_memo_json("b")}, true);
  std::string with_extras = plain;
  // Position 1 is just behind the opening brace. Unknown members with plain values are skipped by
  // the scan, while an unknown member that holds an object makes it give up.
  with_extras.insert(1, R"("count":2,"stale":null,)");
  const std::string nested = R"({"items":[],"hasMore":false,"meta":{"page":1}})";
  const std::string as_array =
      R"({"items":[["x","h",null,null,null,"m",null,null,null,null,null,)"
      R"("en","fr",null,null,null,null,null,null,"2024-01-01T00:00:00Z",null]],)"
      R"("hasMore":false})";
  EXPECT_TRUE(scan_pull_page(plain));
  EXPECT_TRUE(scan_pull_page(with_extras));
  EXPECT_FALSE(scan_pull_page(nested));  // left to the strict reader, which accepts it
  EXPECT_FALSE(scan_pull_page(as_array));
  // Each body has to read whether or not the scan took it, and the outcome must equal that of
  // read_pull_page_by_tree(), which serves as the reference. A change to the scan may alter which
  // texts it declines but not what a page contains.
  for (const std::string& body : {plain, with_extras, nested, as_array}) {
    DecodeResult<PullPage> page = read_pull_page(body);
    ASSERT_TRUE(page) << body << ": " << page.error().display();
    EXPECT_EQ(page, read_pull_page_by_tree(body));
  }
  EXPECT_EQ(read_pull_page(as_array)->rows[0].id, "x");

  // Texts where reading in place and reading by the tree could part ways.
  auto page_with = [](const std::string& item) {
    return R"({"items":[)" + item + R"(],"hasMore":false})";
  };
  const std::string bare = bare_memo_json("m");
  // As in the memo tests, the members go in front of those of the bare memo, here wrapped in a
  // page with that single item.
  auto with = [&](const std::string& members) {
    return page_with("{" + members + "," + bare.substr(1));
  };
  // No case says whether its text is valid; the loop only demands that both ways agree. The cases
  // cover escaped keys, surrogate pairs and lone halves, broken UTF-8 next to a correctly encoded
  // replacement character, a raw tab in a string, repeated known and unknown keys, malformed and
  // oversized numbers, stray commas and white space around the page. The separate "\n" is no case
  // of its own: it is joined to the literal before it and ends that text with a line break.
  const std::string texts[] = {
      with(R"("\u006eote":"escaped key")"),
      with(R"("n\u00f6te":"unknown key with a non-ASCII letter")"),
      with(R"("note":"\ud83d\ude00 \u00e9 \" \\ \/ \b\f\n\r\t")"),
      with(R"("note":"\ud83d")"),
      with(R"("note":"\ude00")"),
      with(R"("note":"\ud83d\u0041")"),
      with(R"("note":"\x")"),
      with("\"note\":\"tab\there\""),
      with("\"note\":\"\xc3\""),
      with("\"note\":\"\xef\xbf\xbd\""),
      with("\"note\":\"\xed\xa0\x80\""),
      with(R"("note":null,"note":null)"),
      with(R"("extra":1,"extra":2)"),
      with(R"("extra":01)"),
      with(R"("extra":-)"),
      with(R"("extra":1.5)"),
      with(R"("extra":1e3)"),
      with(R"("extra":123456789012345678901234)"),
      with(R"("extra":nul)"),
      with(R"("tags":["a",])"),
      with(R"("tags":[1])"),
      with(R"("tags":[])"),
      page_with("{ \"id\" : \"m\" , \"headword\":\"h\",\"meaning\":\"m\",\"sourceLanguage\":\"en\","
                "\"targetLanguage\":\"fr\",\"updatedAt\":\"2024-01-01T00:00:00Z\" }"),
      R"({"items":[],"hasMore":false,})",
      R"({"items":[],"hasMore":false} )"
      "\n",
      R"({"items":[],"hasMore":false} x)",
      R"({"items":[],"hasMore":false,"hasMore":true})",
      R"({"items":[],"hasMore":fals})",
      R"( {"items":[ ],"hasMore":true,"serverTime":"2026-01-01T00:00:00Z"})",
  };
  for (const std::string& text : texts) {
    EXPECT_EQ(read_pull_page(text), read_pull_page_by_tree(text)) << text;
  }
}

TEST(AnswerTest, PushAnswerKeepsActionableOutcomesInOrder) {
  std::string stale = bare_memo_json("s", "2024-01-01T00:00:00Z");
  std::string merged = bare_memo_json("canon", "2024-01-01T00:00:00Z");
  // Of nine results four are kept. `Applied` with a capital and `deleted` are not known outcomes
  // and are dropped without an error; so are a stale result without its item and a merged one that
  // lacks either the item or the canonical id.
  DecodeResult<std::vector<PushOutcome>> outcomes =
      read_push_answer(R"({"results":[{"id":"a","outcome":"applied","item":)" + stale +
                       R"(},)"
                       R"({"id":"b","outcome":"Applied"},)"
                       R"({"id":"s","outcome":"stale","item":)" +
                       stale +
                       R"(},)"
                       R"({"id":"s2","outcome":"stale"},)"
                       R"({"id":"m","outcome":"merged","canonicalId":"canon","item":)" +
                       merged +
                       R"(},)"
                       R"({"id":"m2","outcome":"merged","item":)" +
                       merged +
                       R"(},)"
                       R"({"id":"m3","outcome":"merged","canonicalId":"canon"},)"
                       R"({"id":"z","outcome":"deleted"},)"
                       R"({"id":"c","outcome":"applied"}]})");
  ASSERT_TRUE(outcomes) << outcomes.error().display();
  store::SyncMemo stale_row = bare_row("s");
  store::SyncMemo merged_row = bare_row("canon");
  // The kept outcomes stay in the order of the answer, so the two applied ones are not grouped. An
  // item sent along with an applied result is ignored, and a merged outcome holds both the pushed
  // id and the canonical one.
  EXPECT_EQ(*outcomes, (std::vector<PushOutcome>{{PushOutcome::Applied{"a"}},
                                                 {PushOutcome::Stale{stale_row}},
                                                 {PushOutcome::Merged{"m", "canon", merged_row}},
                                                 {PushOutcome::Applied{"c"}}}));
  // Month 13 in the stale item fails the answer as a whole: the applied result before it is lost
  // too, and the error names the memo as it does for a pull page.
  EXPECT_EQ(read_push_answer(R"({"results":[{"id":"a","outcome":"applied"},)"
                             R"({"id":"s","outcome":"stale","item":)" +
                             bare_memo_json("s", "2024-13-01T00:00:00Z") + "}]}")
                .error()
                .display(),
            "memo s has a bad timestamp: 2024-13-01T00:00:00Z");
  EXPECT_TRUE(read_push_answer(R"({"results":null})")
                  .error()
                  .display()
                  .starts_with("invalid type: null, expected a sequence"));
  EXPECT_TRUE(read_push_answer("{}").error().display().starts_with("missing field `results`"));
}

TEST(AnswerTest, ErrorBodyTakesTextsOnly) {
  EXPECT_EQ(read_error_body(R"({"error":"conflict","message":"Busy","retry":true})"),
            (ErrorBody{"conflict", "Busy"}));
  // Absent members become empty texts, so any JSON object without a fault in these two counts as
  // an error body.
  EXPECT_EQ(read_error_body("{}"), (ErrorBody{"", ""}));
  // Null is not treated as absent here, unlike the optional members of the records above. Bodies
  // that are not JSON at all, such as an HTML page, give no error body rather than a partly filled
  // one.
  for (std::string text : {R"({"error":null})", R"({"message":5})", "", "<html>",
                           R"({"error":"a"} x)", R"({"error":"a","error":"b"})"}) {
    EXPECT_FALSE(read_error_body(text)) << text;
  }
}

}  // namespace
}  // namespace quarn::sync
