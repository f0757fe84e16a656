/*
 * Checks the conversion between milliseconds since 1970 and ISO 8601 text, in both directions,
 * along with the calendar and digit helpers beside it. Tables fix the accepted and refused forms
 * and the exact output, and a round trip then writes many instants and reads them back. Instants
 * outside the years 0 to 9999 can be written, but parsing refuses them.
 */
#include "quarn/sync/iso8601.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace quarn::sync {
namespace {

// No value in millis means that the text must be refused.
struct ParseCase {
  std::string text;
  std::optional<std::int64_t> millis;
};

TEST(Iso8601Test, ParsesTheAcceptedFormsAndRefusesEverythingElse) {
  // The offset is taken away from the local time: 12:30:45.5+02:00 is 10:30:45.500 UTC. Its size
  // is not checked, so +99:99 counts as 99 * 60 + 99 = 6039 minutes. Fractions may have any of the
  // lengths shown, and digits after the third are cut off.
  const ParseCase cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.000Z", 0},
      {"1969-12-31T23:59:59.999Z", -1},
      {"0000-01-01T00:00:00Z", -62'167'219'200'000},
      {"9999-12-31T23:59:59.999Z", 253'402'300'799'999},
      {"2024-02-29T12:30:45.5+02:00", 1'709'202'645'500},
      {"2024-01-01T00:00:00+0100", 1'704'063'600'000},
      {"2024-01-01T00:00:00-01:30", 1'704'072'600'000},
      {"2000-02-29T00:00:00Z", 951'782'400'000},
      {"2024-01-01T00:00:00.123456789Z", 1'704'067'200'123},
      {"2024-01-01T00:00:00.1239Z", 1'704'067'200'123},  // cut off, not rounded
      {"2024-01-01T00:00:00.05Z", 1'704'067'200'050},
      {"2024-01-01T00:00:00z", 1'704'067'200'000},
      {"2024-01-01T00:00:00+99:99", 1'704'067'200'000 - (99 * 60 + 99) * 60'000LL},
      {"2024-01-01T00:00:00-00:00", 1'704'067'200'000},
      {"2023-12-31T23:59:60Z", std::nullopt},  // second 60
      {"2024-01-01T24:00:00Z", std::nullopt},
      {"2024-01-01T00:60:00Z", std::nullopt},
      {"1900-02-29T00:00:00Z", std::nullopt},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-00-10T00:00:00Z", std::nullopt},
      {"2024-13-10T00:00:00Z", std::nullopt},
      {"2024-01-00T00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00", std::nullopt},  // no zone
      {"2024-01-01T00:00:00.123", std::nullopt},
      {"2024-01-01T00:00:00.Z", std::nullopt},  // a point without digits
      {"2024-01-01T00:00:00.", std::nullopt},
      {"2024-01-01t00:00:00Z", std::nullopt},
      {"2024-01-01 00:00:00Z", std::nullopt},
      {"2024-01-01T00:00:00+01", std::nullopt},  // hours only
      {"2024-01-01T00:00:00+010:0", std::nullopt},
      {"2024-01-01T00:00:00+01:0a", std::nullopt},
      {"2024-01-01T00:00:00+01:00 ", std::nullopt},
      {"2024-01-01T00:00:00ZZ", std::nullopt},
      {"2024-01-01T00:00:00X", std::nullopt},
      {"2024-01-01T00:+1:00Z", std::nullopt},  // a sign is not a digit
      {"2024-01-01T00:00:-1Z", std::nullopt},
      {"+024-01-01T00:00:00Z", std::nullopt},
      {"2024/01/01T00:00:00Z", std::nullopt},
      {"2024-01-01", std::nullopt},
      {"2024-01-01T00:00:0Z", std::nullopt},  // 19 bytes
      {"", std::nullopt},
      {"2024-01-01T00:00:00.\xff"
       "Z",
       std::nullopt},
  };
  for (const ParseCase& c : cases) {
    EXPECT_EQ(parse_iso8601_ms(c.text), c.millis) << c.text;
  }
}

TEST(Iso8601Test, FormatsUtcWithMillisecondsAlsoBefore1970) {
  // Instants before 1970 round down to the earlier second: -1 is .999 of the last second of 1969,
  // not a negative fraction.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
      {1'709'209'845'500, "2024-02-29T12:30:45.500Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00.000Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {-86'400'000, "1969-12-31T00:00:00.000Z"},
  };
  for (const auto& [millis, text] : cases) EXPECT_EQ(format_iso8601_ms(millis), text) << millis;
}

TEST(Iso8601Test, YearsOutsideFourDigitsAreWrittenButNotReadBack) {
  // The first two values lie one millisecond outside each end of the four-digit years; the other
  // two are the limits of the type, which must not overflow on the way.
  for (std::int64_t millis : std::initializer_list<std::int64_t>{
           -62'167'219'200'001, 253'402'300'800'000, INT64_MIN, INT64_MAX}) {
    std::string text = format_iso8601_ms(millis);
    EXPECT_FALSE(parse_iso8601_ms(text)) << text;
  }
  EXPECT_EQ(format_iso8601_ms(-62'167'219'200'001LL), "-0001-12-31T23:59:59.999Z");
  EXPECT_EQ(format_iso8601_ms(253'402'300'800'000LL), "10000-01-01T00:00:00.000Z");
}

// Every text written for the years 0 to 9999 reads back as the same instant:
// the first and last millisecond of every year, and a seeded spread in between.
TEST(Iso8601Test, EveryWrittenInstantReadsBack) {
  constexpr std::int64_t kFirst = -62'167'219'200'000;  // 0000-01-01T00:00:00.000Z
  constexpr std::int64_t kLast = 253'402'300'799'999;   // 9999-12-31T23:59:59.999Z
  // Returns whether the text read back as the same instant, so the loops can stop at the first
  // failure instead of printing thousands.
  auto round_trips = [](std::int64_t millis) {
    std::string text = format_iso8601_ms(millis);
    std::optional<std::int64_t> back = parse_iso8601_ms(text);
    EXPECT_EQ(text.size(), 24u) << millis;
    EXPECT_EQ(back, millis) << text;
    return back == millis;
  };
  for (std::int64_t year = 0; year <= 9999; ++year) {
    std::int64_t start = days_from_civil(year, 1, 1) * 86'400'000;
    // start - 1 is the last millisecond of the year before. For year 0 that would fall outside the
    // range, so kFirst is used instead.
    if (!round_trips(start) || !round_trips(start - 1 < kFirst ? kFirst : start - 1)) return;
  }
  // The seed is fixed, so each run tests the same instants and a failure can be repeated.
  std::mt19937_64 random(20240229);
  std::uniform_int_distribution<std::int64_t> anywhere(kFirst, kLast);
  // About 115 days on either side of 1970, where the sign changes; the wide spread would rarely
  // land there.
  std::uniform_int_distribution<std::int64_t> near_epoch(-10'000'000'000, 10'000'000'000);
  for (int i = 0; i < 100'000; ++i) {
    if (!round_trips(anywhere(random)) || !round_trips(near_epoch(random))) return;
  }
}

TEST(Iso8601Test, CalendarCountsDaysAcrossEras) {
  EXPECT_EQ(days_from_civil(1970, 1, 1), 0);
  EXPECT_EQ(days_from_civil(1969, 12, 31), -1);
  // 30 years of 365 days are 10,950, the leap days from 1972 to 1996 add 7, and January and
  // February 2000 add 31 + 29: 11,017.
  EXPECT_EQ(days_from_civil(2000, 3, 1), 11'017);
  EXPECT_EQ(days_from_civil(0, 3, 1) - days_from_civil(0, 2, 28), 2);  // year 0 is a leap year
  // The calendar repeats every 400 years, which are 400 * 365 + 97 = 146,097 days.
  EXPECT_EQ(days_from_civil(-400, 1, 1), days_from_civil(0, 1, 1) - 146'097);
  EXPECT_EQ(days_from_civil(1, 1, 1) - days_from_civil(0, 1, 1), 366);
}

TEST(Iso8601Test, TwoDigitsAreDigitsInsideTheText) {
  // The range runs from the first index up to, but not including, the second: 3 to 5 picks "34". A
  // range that is empty, reversed or past the end gives nothing.
  EXPECT_EQ(parse_two_digits("12:34", 3, 5), 34);
  EXPECT_EQ(parse_two_digits("07", 0, 2), 7);
  EXPECT_EQ(parse_two_digits("-1", 0, 2), std::nullopt);
  EXPECT_EQ(parse_two_digits("+1", 0, 2), std::nullopt);
  EXPECT_EQ(parse_two_digits("1", 0, 2), std::nullopt);  // past the end
  EXPECT_EQ(parse_two_digits("12", 1, 1), std::nullopt);
  EXPECT_EQ(parse_two_digits("12", 2, 1), std::nullopt);
}

}  // namespace
}  // namespace quarn::sync
