#pragma once
// Sizes and positions the pages report, in their logical pixels. JSON lets a
// page send 1e308; the window code multiplies by the scale and rounds to
// integers, so every number is checked here first: one that is not finite is
// dropped, the rest are clamped to what a screen can hold.

#include <algorithm>
#include <cmath>
#include <optional>

namespace quarn::app {

inline constexpr double kLargestPageLength = 32767.0;

// A width or height: none when not finite, else clamped to 0..32767.
inline std::optional<double> page_length(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return std::clamp(value, 0.0, kLargestPageLength);
}

// A coordinate: none when not finite, else clamped to -32767..32767.
inline std::optional<double> page_coordinate(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return std::clamp(value, -kLargestPageLength, kLargestPageLength);
}

}  // namespace quarn::app
