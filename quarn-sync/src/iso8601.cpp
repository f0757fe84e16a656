/*
 * Converts between ISO 8601 date-time text and milliseconds since 1970-01-01 UTC. Parsing checks
 * the fixed layout first and the value ranges next, then joins the day number from days_from_civil
 * with the time of day and the zone offset. Formatting splits the number into a day and a
 * non-negative rest and overwrites a template string. Both directions count years from March, so
 * that a leap day comes last in its year.
 */
#include "quarn/sync/iso8601.hpp"

#include <array>
#include <cstdint>

namespace quarn::sync {
namespace {

constexpr std::int64_t kMillisPerDay = 86'400'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int digit(char c) {
  return c - '0';
}

// Division and remainder that round towards negative infinity.
std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
  // Built-in division truncates towards zero, so an inexact result with mixed signs is one too
  // high: -1 / 86,400,000 gives 0 and becomes -1, which puts the last millisecond of 1969 on day
  // -1.
  std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must already be 1 to 12, because month - 1 indexes the table unchecked.
  return month == 2 && is_leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of days_from_civil, on the same 400-year eras. Inside an era
// every number is small and not negative, so it is divided as unsigned.
CivilDate civil_from_days(std::int64_t days) {
  std::int64_t z = days + 719'468;
  std::int64_t era = floor_div(z, 146'097);
  auto doe = static_cast<std::uint32_t>(z - era * 146'097);
  // Takes out the leap days before dividing by 365. The last term counts only on an era's final
  // day: 146,096 - 100 + 4 - 1 = 145,999 gives year 399, where 146,000 would give 400.
  std::uint32_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  std::uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::uint32_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // March is month 0 here, so 10 and 11 are January and February, which belong to the next
  // calendar year.
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes 0 to 99 as two digits at `at`.
void put_two(char* at, std::uint32_t value) {
  // A value above 99 would index past the table, so callers reduce it first.
  at[0] = kDigitPairs[2 * value];
  at[1] = kDigitPairs[2 * value + 1];
}

// A year outside 0 to 9999: the plain decimal number, padded to four digits.
std::string format_year(std::int64_t year) {
  std::string digits = std::to_string(year < 0 ? -year : year);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return year < 0 ? "-" + digits : digits;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  // (month + 9) % 12 turns March into 0 and February into 11, and the fraction gives the days
  // before that month: April is 1, and (153 + 2) / 5 = 31.
  std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

std::optional<std::int64_t> parse_two_digits(std::string_view text, std::size_t start,
                                             std::size_t end) {
  // The span may have any length, but an empty one or one past the end gives nullopt.
  if (start >= end || end > text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + digit(text[i]);
  }
  return value;
}

std::optional<std::int64_t> parse_iso8601_ms(std::string_view text) {
  // The shortest accepted form is 19 characters and a zone letter, so this test covers the fixed
  // indexes up to text[19].
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  // Two digits at `at` as a number, or -1.
  auto two = [&text](std::size_t at) {
    return is_digit(text[at]) && is_digit(text[at + 1]) ? digit(text[at]) * 10 + digit(text[at + 1])
                                                        : -1;
  };
  int century = two(0), year_of_century = two(2), month = two(5), day = two(8), hour = two(11);
  std::optional<std::int64_t> minute = parse_two_digits(text, 14, 16);
  std::optional<std::int64_t> second = parse_two_digits(text, 17, 19);
  if (century < 0 || year_of_century < 0 || month < 0 || day < 0 || hour < 0 || !minute ||
      !second) {
    return std::nullopt;
  }
  std::int64_t year = century * 100 + year_of_century;
  // The month is tested before days_in_month uses it as an index.
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }

  std::size_t position = 19;
  std::int64_t millis = 0;
  if (text[position] == '.') {
    std::size_t digits_start = ++position;
    int kept = 0;
    for (; position < text.size() && is_digit(text[position]); ++position) {
      if (kept < 3) {
        millis = millis * 10 + digit(text[position]);
        ++kept;
      }
    }
    // A dot needs at least one digit. Digits after the third are read but dropped, so ".1239" is
    // 123 ms.
    if (position == digits_start) return std::nullopt;
    for (; kept < 3; ++kept) millis *= 10;  // ".5" is 500 ms
  }

  std::string_view zone = text.substr(position);
  std::int64_t offset_seconds = 0;
  if (zone.size() == 1) {
    if (zone[0] != 'Z' && zone[0] != 'z') return std::nullopt;
  } else {
    if (zone.empty() || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    bool with_colon = zone.size() == 6 && zone[3] == ':';
    if (zone.size() != 5 && !with_colon) return std::nullopt;
    std::optional<std::int64_t> hours = parse_two_digits(zone, 1, 3);
    std::optional<std::int64_t> minutes = parse_two_digits(zone, with_colon ? 4 : 3, zone.size());
    if (!hours || !minutes) return std::nullopt;
    offset_seconds = (*hours * 60 + *minutes) * 60;
    // Time ahead of UTC is subtracted: 12:00:00+02:00 adds -7,200 seconds and gives 10:00 UTC.
    if (zone[0] == '+') offset_seconds = -offset_seconds;
  }

  std::int64_t seconds = days_from_civil(year, month, day) * 86'400 + offset_seconds +
                         hour * 3'600 + *minute * 60 + *second;
  return seconds * 1'000 + millis;
}

std::string format_iso8601_ms(std::int64_t millis) {
  std::int64_t days = floor_div(millis, kMillisPerDay);
  // Rounding down keeps this within 0 to 86,399,999, also before 1970, so it fits 32 bits.
  auto of_day = static_cast<std::uint32_t>(millis - days * kMillisPerDay);
  CivilDate date = civil_from_days(days);

  std::string text = "0000-00-00T00:00:00.000Z";
  char* out = text.data();
  if (date.year >= 0 && date.year <= 9999) {
    auto year = static_cast<std::uint32_t>(date.year);
    put_two(out, year / 100);
    put_two(out + 2, year % 100);
  }
  put_two(out + 5, static_cast<std::uint32_t>(date.month));
  put_two(out + 8, static_cast<std::uint32_t>(date.day));
  put_two(out + 11, of_day / 3'600'000);
  put_two(out + 14, of_day / 60'000 % 60);
  put_two(out + 17, of_day / 1'000 % 60);
  std::uint32_t milli = of_day % 1'000;
  out[20] = static_cast<char>('0' + milli / 100);
  put_two(out + 21, milli % 100);
  // The year is replaced last, because a longer one such as "10000" or "-0001" shifts the text and
  // would spoil the fixed offsets above.
  if (date.year < 0 || date.year > 9999) text.replace(0, 4, format_year(date.year));
  return text;
}

}  // namespace quarn::sync
