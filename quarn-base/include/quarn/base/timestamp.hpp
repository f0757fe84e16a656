#pragma once
// Times as text. Times are milliseconds since 1970-01-01 UTC everywhere; this
// is where they become the dates and times that files and people read.

#include <cstdint>
#include <string>

namespace quarn {

// UTC date and time to the second: "1970-01-01T00:00:00Z". Any 64-bit time
// works: the proleptic Gregorian calendar goes on before year 1 and past
// 9999, a year below 0 with a "-" before its (at least four) digits.
std::string format_utc_timestamp(std::int64_t millis);

}  // namespace quarn
