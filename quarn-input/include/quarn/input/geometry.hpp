#pragma once
// Points, handles and the integer rectangles platform calls give, and their
// conversion to the program's one rectangle, core::ScreenRect.

#include <cstdint>

#include "quarn/core/geometry.hpp"

namespace quarn::input {

using core::ScreenRect;

// A native window (HWND on Windows, an X window id on X11); 0 is none.
using WindowId = std::uint64_t;
// A native monitor (HMONITOR on Windows); 0 is none.
using MonitorId = std::uint64_t;

// A point in physical screen pixels.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// A point as platform calls take it.
struct IntPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const IntPoint&) const = default;
};

// A rectangle as platform calls give it: edges, right and bottom exclusive.
struct IntRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const IntRect&) const = default;
};

// One coordinate rounded half away from zero and saturated to 32 bits; NaN is 0.
std::int32_t round_coordinate(double value);
IntPoint round_point(double x, double y);

// x = left, y = top, width = right - left and height = bottom - top, each
// raised to 0 when negative.
ScreenRect screen_rect_of(const IntRect& rect);
ScreenRect screen_rect_of(double left, double top, double right, double bottom);

}  // namespace quarn::input
