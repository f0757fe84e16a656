#pragma once
// Plain geometry values that every layer names: rectangles on the screen in
// physical pixels.

#include <optional>
#include <span>

namespace quarn::core {

// A rectangle in physical screen pixels, y growing downwards.
struct ScreenRect {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;

  double left() const { return x; }
  double top() const { return y; }
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  double centre_x() const { return x + width * 0.5; }

  bool operator==(const ScreenRect&) const = default;
};

// The union of rectangles; a NaN coordinate loses to the others. No
// rectangles give the zero rectangle.
ScreenRect union_of(std::span<const ScreenRect> rects);
ScreenRect union_of(const ScreenRect& a, const ScreenRect& b);

// The intersection, or nothing when it is empty (left > right or top >
// bottom; a zero width or height is not empty).
std::optional<ScreenRect> intersect(const ScreenRect& a, const ScreenRect& b);

// Whether all four values are finite.
bool is_finite(const ScreenRect& rect);

}  // namespace quarn::core
