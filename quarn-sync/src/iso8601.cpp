#include "quarn/sync/iso8601.hpp"

#include <array>
#include <initializer_list>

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
  std::int64_t quotient = value / divisor;
  return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

bool is_leap_year(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(std::int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

struct CivilDate {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of days_from_civil, on the same 400-year eras.
CivilDate civil_from_days(std::int64_t days) {
  std::int64_t z = days + 719'468;
  std::int64_t era = floor_div(z, 146'097);
  std::int64_t doe = z - era * 146'097;
  std::int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

// Writes `value` as exactly `width` digits ending just before `end`.
void put_digits(char* end, int width, std::int64_t value) {
  for (int i = 0; i < width; ++i) {
    *--end = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

std::string format_year(std::int64_t year) {
  if (year >= 0 && year <= 9999) {
    std::string text(4, '0');
    put_digits(text.data() + 4, 4, year);
    return text;
  }
  // Outside the four-digit years: the plain decimal number, padded to four digits.
  std::string digits = std::to_string(year < 0 ? -year : year);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return year < 0 ? "-" + digits : digits;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  std::int64_t y = month <= 2 ? year - 1 : year;
  std::int64_t era = floor_div(y, 400);
  std::int64_t yoe = y - era * 400;
  std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
  std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

std::optional<std::int64_t> parse_two_digits(std::string_view text, std::size_t start,
                                             std::size_t end) {
  if (start >= end || end > text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + digit(text[i]);
  }
  return value;
}

std::optional<std::int64_t> parse_iso8601_ms(std::string_view text) {
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
    return std::nullopt;
  }
  for (std::size_t position : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12}) {
    if (!is_digit(text[position])) return std::nullopt;
  }
  std::optional<std::int64_t> minute = parse_two_digits(text, 14, 16);
  std::optional<std::int64_t> second = parse_two_digits(text, 17, 19);
  if (!minute || !second) return std::nullopt;
  std::int64_t year =
      digit(text[0]) * 1000 + digit(text[1]) * 100 + digit(text[2]) * 10 + digit(text[3]);
  int month = digit(text[5]) * 10 + digit(text[6]);
  int day = digit(text[8]) * 10 + digit(text[9]);
  std::int64_t hour = digit(text[11]) * 10 + digit(text[12]);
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
    if (zone[0] == '+') offset_seconds = -offset_seconds;
  }

  std::int64_t seconds = days_from_civil(year, month, day) * 86'400 + offset_seconds +
                         hour * 3'600 + *minute * 60 + *second;
  return seconds * 1'000 + millis;
}

std::string format_iso8601_ms(std::int64_t millis) {
  std::int64_t days = floor_div(millis, kMillisPerDay);
  std::int64_t of_day = millis - days * kMillisPerDay;
  CivilDate date = civil_from_days(days);

  // "-MM-DDTHH:MM:SS.mmmZ" after the year.
  char rest[20] = {'-', '0', '0', '-', '0', '0', 'T', '0', '0', ':',
                   '0', '0', ':', '0', '0', '.', '0', '0', '0', 'Z'};
  put_digits(rest + 3, 2, date.month);
  put_digits(rest + 6, 2, date.day);
  put_digits(rest + 9, 2, of_day / 3'600'000);
  put_digits(rest + 12, 2, of_day / 60'000 % 60);
  put_digits(rest + 15, 2, of_day / 1'000 % 60);
  put_digits(rest + 19, 3, of_day % 1'000);
  std::string text = format_year(date.year);
  text.append(rest, sizeof rest);
  return text;
}

}  // namespace quarn::sync
