#include "surface_check.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace quarn::tools {
namespace {

int brightness(std::uint32_t pixel) {
  const int red = (pixel >> 16) & 0xff, green = (pixel >> 8) & 0xff, blue = pixel & 0xff;
  return (299 * red + 587 * green + 114 * blue + 500) / 1000;
}

// The box's part inside the picture.
PictureBox clip(const Picture& picture, const PictureBox& box) {
  const int left = std::max(box.x, 0), top = std::max(box.y, 0);
  const int right = std::min(box.x + box.width, picture.width);
  const int bottom = std::min(box.y + box.height, picture.height);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

// Glyphs differ from their background by at least this much brightness.
constexpr int kInkContrast = 60;

}  // namespace

double mean_brightness(const Picture& picture, const PictureBox& box) {
  const PictureBox inside = clip(picture, box);
  if (inside.width == 0 || inside.height == 0) return 0.0;
  long long sum = 0;
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    for (int x = inside.x; x < inside.x + inside.width; ++x) {
      sum += brightness(picture.pixels[std::size_t(y) * picture.width + x]);
    }
  }
  return double(sum) / (double(inside.width) * inside.height);
}

double share_off(const Picture& picture, const PictureBox& box, double level, double tolerance) {
  const PictureBox inside = clip(picture, box);
  const long total = long(inside.width) * inside.height;
  if (total == 0) return 1.0;
  long off = 0;
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    for (int x = inside.x; x < inside.x + inside.width; ++x) {
      const int value = brightness(picture.pixels[std::size_t(y) * picture.width + x]);
      if (std::abs(value - level) > tolerance) ++off;
    }
  }
  return double(off) / double(total);
}

bool shows_text(const Picture& picture, const PictureBox& box) {
  const PictureBox inside = clip(picture, box);
  const long total = long(inside.width) * inside.height;
  if (total == 0) return false;
  std::array<long, 256> counts{};
  for (int y = inside.y; y < inside.y + inside.height; ++y) {
    for (int x = inside.x; x < inside.x + inside.width; ++x) {
      ++counts[brightness(picture.pixels[std::size_t(y) * picture.width + x])];
    }
  }
  const int background = int(std::max_element(counts.begin(), counts.end()) - counts.begin());
  long plain = 0, ink = 0;
  for (int level = 0; level < 256; ++level) {
    const int difference = std::abs(level - background);
    if (difference <= 8) plain += counts[level];
    if (difference >= kInkContrast) ink += counts[level];
  }
  return plain * 2 >= total && ink >= 20 && ink * 100 >= total && ink * 100 <= total * 45;
}

ToastTimeline toast_timeline(const std::vector<ToastSample>& samples) {
  ToastTimeline timeline;
  int blank_since_text = 0;
  for (const ToastSample& sample : samples) {
    if (!sample.text) {
      if (timeline.text_from_ms) ++blank_since_text;
      continue;
    }
    if (!timeline.text_from_ms) timeline.text_from_ms = sample.at_ms;
    timeline.text_ms = sample.at_ms - *timeline.text_from_ms;
    timeline.gaps += blank_since_text;
    blank_since_text = 0;
  }
  return timeline;
}

}  // namespace quarn::tools
