#include "quarn/core/geometry.hpp"

#include <cmath>

namespace quarn::core {

ScreenRect union_of(std::span<const ScreenRect> rects) {
  if (rects.empty()) return {};
  double left = rects[0].left();
  double top = rects[0].top();
  double right = rects[0].right();
  double bottom = rects[0].bottom();
  for (const ScreenRect& rect : rects.subspan(1)) {
    left = std::fmin(left, rect.left());
    top = std::fmin(top, rect.top());
    right = std::fmax(right, rect.right());
    bottom = std::fmax(bottom, rect.bottom());
  }
  return {left, top, std::fmax(right - left, 0.0), std::fmax(bottom - top, 0.0)};
}

ScreenRect union_of(const ScreenRect& a, const ScreenRect& b) {
  const ScreenRect pair[] = {a, b};
  return union_of(pair);
}

std::optional<ScreenRect> intersect(const ScreenRect& a, const ScreenRect& b) {
  const double left = std::fmax(a.left(), b.left());
  const double top = std::fmax(a.top(), b.top());
  const double right = std::fmin(a.right(), b.right());
  const double bottom = std::fmin(a.bottom(), b.bottom());
  if (left > right || top > bottom) return std::nullopt;
  return ScreenRect{left, top, right - left, bottom - top};
}

bool is_finite(const ScreenRect& rect) {
  return std::isfinite(rect.x) && std::isfinite(rect.y) && std::isfinite(rect.width) &&
         std::isfinite(rect.height);
}

}  // namespace quarn::core
