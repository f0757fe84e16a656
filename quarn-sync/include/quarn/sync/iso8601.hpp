#pragma once
// Timestamps of the service's account and sync API. Everywhere else a time is
// a signed count of milliseconds since 1970-01-01T00:00:00Z; on the wire it is
// ISO 8601 text. The calendar is the proleptic Gregorian one for every year,
// without leap seconds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::sync {

// The instant a text names, or none. Accepted is exactly
// "YYYY-MM-DDTHH:MM:SS", an optional fraction ("." and one or more digits:
// the first three are the milliseconds, shorter ones padded on the right,
// further ones cut off), then a zone that ends the text: "Z", "z", or a sign
// with HH:MM or HHMM (any two digits each), subtracted to reach UTC.
std::optional<std::int64_t> parse_iso8601_ms(std::string_view text);

// The UTC text of an instant: "YYYY-MM-DDTHH:MM:SS.mmmZ", 24 characters for
// the years 0 to 9999 (other years get more digits or a sign, and the parser
// does not take them back).
std::string format_iso8601_ms(std::int64_t millis);

// Days from 1970-01-01 to a date (negative before it), for a month 1 to 12
// and a day that exists in that month, in any year.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// The number the bytes from `start` up to `end` write when all of them are
// ASCII digits; none for any other byte, an empty range or a range outside
// the text.
std::optional<std::int64_t> parse_two_digits(std::string_view text, std::size_t start,
                                             std::size_t end);

}  // namespace quarn::sync
