#pragma once
// The moment the virtual clocks of the app tests start at.

#include <cstdint>

namespace quarn::app::testing {

inline constexpr std::int64_t kStartMillis = 1'767'225'600'000;  // 2026-01-01

}  // namespace quarn::app::testing
