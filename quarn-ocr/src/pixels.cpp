/*
 * Reads colours from a BGRA picture at fractional coordinates and compares them by the sum of
 * their three channel differences; alpha is ignored.
 */
#include "pixels.hpp"

#include <cmath>
#include <cstdlib>

namespace quarn::ocr::pixels {
namespace {

// Rounds half away from zero and saturates into 32 bits (NaN gives 0).
std::uint32_t pixel_index_of(double coordinate) {
  const double rounded = std::round(coordinate);
  // Converting a double outside the target's range is undefined, so both ends are settled before
  // the cast.
  if (!(rounded >= 0.0)) return 0;
  if (rounded >= 4294967295.0) return 4294967295u;
  return static_cast<std::uint32_t>(rounded);
}

}  // namespace

int distance(const Rgb& a, const Rgb& b) {
  return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

bool is_close(const Rgb& a, const Rgb& b) {
  return distance(a, b) < kCloseDistance;
}

std::optional<Rgb> sample(const core::BgraImage& picture, double px, double py) {
  if (px < 0.0 || py < 0.0) return std::nullopt;
  const std::uint32_t column = pixel_index_of(px);
  const std::uint32_t row = pixel_index_of(py);
  // Rounding can step past the edge: in a picture 100 wide, 99.5 becomes column 100 and gives
  // none.
  if (column >= picture.width || row >= picture.height) return std::nullopt;
  // Widened to 64 bits first, since row times width can overflow 32. The next check covers data
  // shorter than the stated size.
  const std::uint64_t pixel = std::uint64_t{row} * picture.width + column;
  if (pixel >= picture.data.size() / 4) return std::nullopt;
  const std::uint8_t* bgra = picture.data.data() + pixel * 4;
  return Rgb{bgra[2], bgra[1], bgra[0]};
}

}  // namespace quarn::ocr::pixels
