#include "quarn/shell/card_shape.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::shell {

std::vector<PixelSpan> card_outline(int width, int height, const CardShape& card) {
  const double left = std::max(card.inset, 0.0);
  const double top = left;
  const double right = width - left;
  const double bottom = height - left;
  std::vector<PixelSpan> spans;
  if (!(right > left && bottom > top)) return spans;
  const double radius = std::clamp(card.radius, 0.0, std::min(right - left, bottom - top) / 2);
  for (int y = 0; y < height; ++y) {
    const double centre_y = y + 0.5;
    if (centre_y < top || centre_y > bottom) continue;
    // How far the corner's arc pulls this row in from the card's sides.
    const double from_arc = std::max({top + radius - centre_y, centre_y - (bottom - radius), 0.0});
    const double pull = radius - std::sqrt(std::max(radius * radius - from_arc * from_arc, 0.0));
    // The pixels whose centres lie in [left + pull, right - pull].
    const int first = static_cast<int>(std::ceil(left + pull - 0.5));
    const int last = static_cast<int>(std::floor(right - pull - 0.5));
    if (last < first) continue;
    PixelSpan row{first, y, last - first + 1, 1};
    if (!spans.empty()) {
      PixelSpan& above = spans.back();
      if (above.x == row.x && above.width == row.width && above.y + above.height == y) {
        ++above.height;
        continue;
      }
    }
    spans.push_back(row);
  }
  return spans;
}

}  // namespace quarn::shell
