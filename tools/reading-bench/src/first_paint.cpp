#include "first_paint.hpp"

#include <cmath>
#include <cstdint>

namespace quarn::tools {
namespace {

// Pictures this alike inside the box show the same glyphs: a skeleton bar
// or an empty card where the text will be stays well below it, the text at
// a few percent of its opacity well above.
constexpr double kSameGlyphs = 0.6;

// The entry animation starts the panel 4 pixels lower; the rest allows for
// a line that moved a little while the panel filled.
constexpr int kMinDy = -3, kMaxDy = 6, kMaxDx = 1;

double brightness(const Picture& picture, int x, int y) {
  const std::uint32_t pixel = picture.pixels[std::size_t(y) * picture.width + x];
  const unsigned red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
  return (red * 299 + green * 587 + blue * 114) / 1000.0;
}

bool holds(const Picture& picture, const PictureBox& box) {
  return box.width > 0 && box.height > 0 && box.x >= 0 && box.y >= 0 &&
         box.x + box.width <= picture.width && box.y + box.height <= picture.height;
}

}  // namespace

double likeness(const Picture& reference, const Picture& other, const PictureBox& box, int dx,
                int dy) {
  const PictureBox shifted{box.x + dx, box.y + dy, box.width, box.height};
  if (!holds(reference, box) || !holds(other, shifted)) return 0;
  double sum_a = 0, sum_b = 0, sum_aa = 0, sum_bb = 0, sum_ab = 0;
  // Across each row: the edges of the strokes, which a bar or a line of
  // other words in the same place do not share.
  const auto step = [](const Picture& picture, int x, int y) {
    return brightness(picture, x + 1, y) - brightness(picture, x, y);
  };
  for (int y = 0; y < box.height; ++y) {
    for (int x = 0; x + 1 < box.width; ++x) {
      const double a = step(reference, box.x + x, box.y + y);
      const double b = step(other, shifted.x + x, shifted.y + y);
      sum_a += a;
      sum_b += b;
      sum_aa += a * a;
      sum_bb += b * b;
      sum_ab += a * b;
    }
  }
  const double count = double(box.width - 1) * box.height;
  const double spread_a = sum_aa - sum_a * sum_a / count;
  const double spread_b = sum_bb - sum_b * sum_b / count;
  if (spread_a <= 0 || spread_b <= 0) return 0;
  return (sum_ab - sum_a * sum_b / count) / std::sqrt(spread_a * spread_b);
}

bool paints(const Picture& picture, const Picture& reference, const PictureBox& box) {
  for (int dy = kMinDy; dy <= kMaxDy; ++dy) {
    for (int dx = -kMaxDx; dx <= kMaxDx; ++dx) {
      if (likeness(reference, picture, box, dx, dy) >= kSameGlyphs) return true;
    }
  }
  return false;
}

std::optional<std::size_t> first_picture_painting(const std::vector<const Picture*>& pictures,
                                                  std::size_t from, const Picture& reference,
                                                  const PictureBox& box) {
  if (likeness(reference, reference, box, 0, 0) < kSameGlyphs) return std::nullopt;
  for (std::size_t index = from; index < pictures.size(); ++index) {
    if (paints(*pictures[index], reference, box)) return index;
  }
  return std::nullopt;
}

}  // namespace quarn::tools
