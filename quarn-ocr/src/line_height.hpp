#pragma once
// A line height held within bounds, as the word under the pointer and the
// capture widening both measure it.

#include <cmath>

namespace quarn::ocr {

inline double clamp_line_height(double height, double low, double high) {
  return std::fmin(std::fmax(height, low), high);
}

}  // namespace quarn::ocr
