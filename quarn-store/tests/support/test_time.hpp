#pragma once
// The "now" of the store tests, in milliseconds since the epoch.

#include <cstdint>

namespace quarn::store::testing {

inline constexpr std::int64_t kNow = 1'800'000'000'000;

}  // namespace quarn::store::testing
