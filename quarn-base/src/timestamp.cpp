/*
 * Formats milliseconds since the Unix epoch as UTC text to the second, using integer arithmetic
 * alone and dropping the fraction.
 */
#include "quarn/base/timestamp.hpp"

#include <fmt/format.h>

namespace quarn {

std::string format_utc_timestamp(std::int64_t millis) {
  // Rounds down where C++ division rounds toward zero, so -1 ms becomes second -1 and prints
  // 1969-12-31T23:59:59Z.
  auto floor_div = [](std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
  };
  const std::int64_t seconds = floor_div(millis, 1000);
  const std::int64_t days = floor_div(seconds, 86'400);
  const std::int64_t second_of_day = seconds - days * 86'400;

  // Days since 1970-01-01 to a proleptic Gregorian date, by 400-year eras
  // counted from 0000-03-01.
  const std::int64_t shifted = days + 719'468;
  const std::int64_t era = floor_div(shifted, 146'097);
  const std::int64_t day_of_era = shifted - era * 146'097;
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Months count from March, which puts the leap day last: day_of_year 306 gives index 10, so
  // January 1.
  const std::int64_t month_index = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const std::int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  // January and February belong to the year that began the March before, hence the added one.
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);

  const std::string year_text =
      year < 0 ? fmt::format("-{:04}", -year) : fmt::format("{:04}", year);
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year_text, month, day,
                     second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

}  // namespace quarn
