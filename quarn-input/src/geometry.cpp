#include "quarn/input/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::input {

std::int32_t round_coordinate(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // halves away from zero
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::clamp(rounded, kMin, kMax));
}

IntPoint round_point(double x, double y) {
  return {round_coordinate(x), round_coordinate(y)};
}

ScreenRect screen_rect_of(double left, double top, double right, double bottom) {
  return {left, top, std::max(right - left, 0.0), std::max(bottom - top, 0.0)};
}

ScreenRect screen_rect_of(const IntRect& rect) {
  return screen_rect_of(rect.left, rect.top, rect.right, rect.bottom);
}

}  // namespace quarn::input
