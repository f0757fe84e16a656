// The answer readers on mutated valid answers: whatever the service sends,
// they give a record or one clear failure, and never crash or hang.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/utf8.hpp"
#include "support/wire_samples.hpp"
#include "wire_readers.hpp"

namespace quarn::sync {
namespace {

using ReadAnswer = std::function<std::optional<std::string>(std::string_view)>;

// Gives readers of different record types one signature by dropping the record. Mind the sense of
// the result: nullopt means the text was read, and a string is the message of the failure.
template <typename T>
ReadAnswer reader(DecodeResult<T> (*read)(std::string_view)) {
  return [read](std::string_view body) -> std::optional<std::string> {
    auto result = read(body);
    if (result) return std::nullopt;
    return result.error().display();
  };
}

// The name is more than a label: samples whose name starts with "pull" are also put through the
// comparison of the two page readers.
struct Sample {
  std::string name;
  std::string body;
  ReadAnswer read;
};

// The pull page is read straight from the text where it can be; the strict
// reader's tree must say exactly the same about every text.
bool same_page_both_ways(std::string_view body) {
  DecodeResult<PullPage> fast = read_pull_page(body);
  DecodeResult<PullPage> strict = read_pull_page_by_tree(body);
  // Compares whole results, so two failures must carry the same error as well as two successes the
  // same page. The returned bool lets the caller stop at the first difference.
  EXPECT_EQ(fast, strict);
  return fast == strict;
}

std::vector<Sample> samples() {
  using namespace testing;
  std::string tombstone = bare_memo_json("t", "2024-01-01T00:00:00+01:00");
  // Inserted just before the closing brace, which keeps the object valid. The two times use less
  // common forms, an offset of +01:00 and a fraction of one digit.
  tombstone.insert(tombstone.size() - 1, R"(,"deletedAt":"2024-01-02T00:00:00.5Z")");
  const std::string device =
      R"({"id":"d-1","name":"Desk-1","platform":"windows","createdAt":"2026-01-01","lastSeenAt":null})";
  // The id is written as JSON escapes, the second of them a surrogate pair, so the reader has to
  // decode both into UTF-8.
  std::string plain_extras = bare_memo_json("e\\u00e9\\ud83d\\ude00");
  // Goes in right after the opening brace, and its trailing comma joins it to the id key. The
  // extra keys put numbers, a bool, a null and a string ahead of the known ones.
  plain_extras.insert(1, R"("createdAt":1700000000000,"rev":-3,"flag":true,"gone":null,"x":"y",)");
  return {
      {"pull", pull_answer({full_memo_json("a"), bare_memo_json("b"), tombstone}, true),
       reader(read_pull_page)},
      {"pull with extra keys",
       " {\n\"extra\": 12, \"items\" : [ " + plain_extras + " ,\r\n" + full_memo_json("z") +
           R"(],"hasMore":false,"serverTime":null,"nextCursor":null,"note":"\"" } )",
       reader(read_pull_page)},
      {"me",
       R"({"user":{"id":"u-1","email":"reader@example.com"},"plan":["free","Free"],)"
       R"("quota":{"lookupsPerMonth":100,"usedThisMonth":7,"lookupsPerDay":null,"remaining":93,)"
       R"("resetsAt":"2026-02-01"},"device":)" +
           device + R"(,"serverTime":"2026-01-15T12:00:00.000Z"})",
       reader(read_me)},
      {"exchange",
       R"({"deviceToken":"tok-1","device":)" + device + R"(,"plan":{"id":"pro","name":"Pro"}})",
       reader(read_device_exchange)},
      {"start", R"({"code":"QRN-1","verificationUrl":"https://quarn.app/d?c=1","expiresIn":600})",
       reader(read_device_start)},
      {"push",
       R"({"results":[{"id":"a","outcome":"applied","serverUpdatedAt":"2024-01-01T00:00:00Z"},)"
       R"({"id":"b","outcome":"stale","item":)" +
           bare_memo_json("b") + R"(},["c","merged",null,"d",)" + full_memo_json("d") +
           R"(],{"id":"e","outcome":"x"}]})",
       reader(read_push_answer)},
      {"error", R"({"error":"quota_exceeded","message":"Upgrade","extra":[1,{"a":null}]})",
       reader(read_error_body)},
  };
}

// One random change of the kind a broken or hostile service makes.
void mutate(std::string& text, std::mt19937& random) {
  // Pieces chosen to hit particular rules: structure characters, numbers that are too large or not
  // whole, bytes that are not valid UTF-8, a lone surrogate, repeated keys, and a date that does
  // not exist, 30 February.
  static const std::vector<std::string> kTokens = {"{",
                                                   "}",
                                                   "[",
                                                   "]",
                                                   ",",
                                                   ":",
                                                   "\"",
                                                   "\\",
                                                   "null",
                                                   "true",
                                                   "1e999",
                                                   "-0",
                                                   "5.0",
                                                   "-1",
                                                   "4294967296",
                                                   "\"x\"",
                                                   "\\u0000",
                                                   "\xff",
                                                   "\xc3",
                                                   "\\ud800",
                                                   "\n",
                                                   " ",
                                                   "\"id\":\"x\",",
                                                   "\"updatedAt\":1,",
                                                   "[[[[[[[[[[[[",
                                                   "99999999999999999999999",
                                                   "\"2024-02-30T00:00:00Z\""};
  // The upper bound is included. Passing the size allows the end of the text, which suits insert
  // and erase; code that indexes a byte passes size - 1 and must first check that the text is not
  // empty.
  auto position = [&](std::size_t size) {
    return std::uniform_int_distribution<std::size_t>(0, size)(random);
  };
  switch (std::uniform_int_distribution<int>(0, 6)(random)) {
    case 0: {  // delete a few bytes
      std::size_t at = position(text.size());
      // Erasing at the very end removes nothing, and a length that runs past the end is cut off
      // there, so this change can be smaller than drawn or have no effect.
      text.erase(at, std::uniform_int_distribution<std::size_t>(1, 8)(random));
      break;
    }
    case 1:  // insert a token
      text.insert(position(text.size()), kTokens[random() % kTokens.size()]);
      break;
    case 2:  // replace one byte with any byte
      if (!text.empty()) text[position(text.size() - 1)] = static_cast<char>(random() & 0xff);
      break;
    case 3: {  // copy a span elsewhere (repeats keys and values)
      std::size_t from = position(text.size());
      std::string span =
          text.substr(from, std::uniform_int_distribution<std::size_t>(1, 40)(random));
      text.insert(position(text.size()), span);
      break;
    }
    case 4:  // cut the answer short
      text.resize(position(text.size()));
      break;
    case 5: {  // change a digit (times, counts)
      // Looks for a digit by trying random places, at most 20 times, so a text with few or no
      // digits may be left unchanged and the loop still ends.
      for (int tries = 0; tries < 20 && !text.empty(); ++tries) {
        std::size_t at = position(text.size() - 1);
        if (text[at] >= '0' && text[at] <= '9') {
          text[at] = static_cast<char>('0' + random() % 10);
          break;
        }
      }
      break;
    }
    case 6:  // nest far too deep
      // The 200 brackets are not closed, so a reader that recursed without a limit would go this
      // deep before meeting an error.
      text.insert(position(text.size()), std::string(200, '['));
      break;
  }
}

struct Place {
  std::size_t line = 0;
  std::size_t column = 0;
};

// The place at the end of a reader's message (" at line L column C"), if any.
std::optional<Place> place_of(std::string_view message) {
  std::size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = message.substr(at + 9);
  std::size_t column = rest.find(" column ");
  if (column == std::string_view::npos) return std::nullopt;
  std::string_view line_digits = rest.substr(0, column), column_digits = rest.substr(column + 8);
  // std::stoul throws on text without a number and ignores what follows one, so both parts must be
  // digits from start to end before they are converted.
  auto all_digits = [](std::string_view digits) {
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(line_digits) || !all_digits(column_digits)) return std::nullopt;
  return Place{std::stoul(std::string(line_digits)), std::stoul(std::string(column_digits))};
}

bool has_control_character(std::string_view text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
  // would count as control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

std::size_t line_count(std::string_view text) {
  // Starts at 1 because a text without a newline is still one line; "a\nb" gives 2.
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

TEST(WireFuzzTest, MutatedAnswersGiveARecordOrOneClearFailure) {
  // A fixed seed makes each run with the same library try the same texts, so a failure can be
  // repeated.
  std::mt19937 random(14);
  for (const Sample& sample : samples()) {
    // If the untouched sample failed to read, failures on its mutations would say nothing about
    // the changes.
    ASSERT_EQ(sample.read(sample.body), std::nullopt) << sample.name << " must read unchanged";
    std::size_t failures = 0;
    for (int round = 0; round < 1500; ++round) {
      // Each round starts again from the valid text, so a mutation has at most four changes and
      // stays close to a real answer.
      std::string text = sample.body;
      int changes = std::uniform_int_distribution<int>(1, 4)(random);
      for (int i = 0; i < changes; ++i) mutate(text, random);
      if (sample.name.starts_with("pull") && !same_page_both_ways(text)) {
        ADD_FAILURE() << "the two readers disagree on: " << text;
        return;
      }
      std::optional<std::string> failure = sample.read(text);
      // A mutation may leave the answer readable, and then a record is the right result and there
      // is no message to check.
      if (!failure) continue;
      ++failures;
      SCOPED_TRACE(sample.name + ": " + text);
      // The changed text may hold broken bytes, but the message about it must still be valid
      // UTF-8.
      ASSERT_TRUE(text::is_valid_utf8(*failure)) << *failure;
      // A message has one of two forms. Most errors end in a place, which must lie within the
      // text; a bad timestamp names the memo instead and has no place.
      if (std::optional<Place> place = place_of(*failure)) {
        EXPECT_FALSE(has_control_character(*failure)) << *failure;
        EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(failure->front()))) << *failure;
        EXPECT_LE(place->line, line_count(text)) << *failure;
        EXPECT_LE(place->column, text.size()) << *failure;
      } else {
        EXPECT_TRUE(failure->starts_with("memo ") &&
                    failure->find(" has a bad timestamp: ") != std::string::npos)
            << *failure;
      }
    }
    // Guards the test itself: if no mutation of a sample failed to read, the message checks above
    // never ran for it.
    EXPECT_GT(failures, 0u) << sample.name;
  }
}

}  // namespace
}  // namespace quarn::sync
