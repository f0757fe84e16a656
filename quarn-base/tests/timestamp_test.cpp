/*
 * Checks format_utc_timestamp, which turns milliseconds since 1970 into UTC text, on both sides of
 * the epoch, around a leap day and at the limits of the year width and of the integer type.
 */
#include "quarn/base/timestamp.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>

namespace quarn {
namespace {

TEST(FormatUtcTimestamp, IsUtcToTheSecondInEveryYear) {
  // Part seconds round down, not toward zero: -1001 ms is 1.001 s before the epoch and gives
  // 23:59:58, where cutting the fraction off would give 23:59:59.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {-1000, "1969-12-31T23:59:59Z"},
      {-1001, "1969-12-31T23:59:58Z"},
      {951'782'400'000, "2000-02-29T00:00:00Z"},
      {951'868'799'999, "2000-02-29T23:59:59Z"},
      {1'800'000'000'000, "2027-01-15T08:00:00Z"},
      {-62'135'596'800'000, "0001-01-01T00:00:00Z"},
      {-62'167'219'200'000, "0000-01-01T00:00:00Z"},
      {-62'167'219'200'001, "-0001-12-31T23:59:59Z"},
      {253'402'300'799'000, "9999-12-31T23:59:59Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00Z"},
  };
  for (const auto& [millis, expected] : cases) {
    EXPECT_EQ(format_utc_timestamp(millis), expected) << millis;
  }
  // The extremes stay within 64-bit arithmetic (the sanitizer build checks it).
  EXPECT_EQ(format_utc_timestamp(std::numeric_limits<std::int64_t>::max()),
            "292278994-08-17T07:12:55Z");
  EXPECT_TRUE(format_utc_timestamp(std::numeric_limits<std::int64_t>::min()).starts_with("-"));
}

}  // namespace
}  // namespace quarn
