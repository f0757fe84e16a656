#include "quarn/ocr/bands.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quarn::ocr {
namespace {

// A brightness step between neighbouring pixels at least this large (of 255)
// is ink. Doubled pictures halve a glyph's sharpest step, so this keeps
// light grey text on white; a video frame's noise stays below it.
constexpr int kInkStep = 16;
// A column that steps in more than this share of the rows is a border, not
// text: text leaves the rows between its lines blank.
constexpr double kBorderShare = 0.75;
// A column that steps without a break over more than this share of the rows
// is a bar: no line of the picture's text is that tall.
constexpr double kBarShare = 0.4;
// A row with fewer steps than this outside the borders is blank (a stray
// pixel does not join two lines).
constexpr std::uint32_t kInkSteps = 2;
// A band lower than this share of the median band height belongs to its
// neighbour.
constexpr double kSmallBand = 0.5;
// Bands this close (in line heights) join one paragraph.
constexpr double kParagraphGap = 1.5;

std::vector<std::uint8_t> grey_of(const core::BgraImage& picture) {
  const std::size_t pixels =
      std::min(std::size_t{picture.width} * picture.height, picture.data.size() / 4);
  std::vector<std::uint8_t> grey(pixels);
  const std::uint8_t* p = picture.data.data();
  for (std::size_t i = 0; i < pixels; ++i, p += 4) {
    grey[i] = static_cast<std::uint8_t>((p[0] * 29u + p[1] * 150u + p[2] * 77u + 128u) >> 8);
  }
  return grey;
}

bool steps(const std::uint8_t* row, std::uint32_t x) {
  return std::abs(int{row[x]} - int{row[x - 1]}) >= kInkStep;
}

// Whether each pixel steps from its left neighbour, borders left out: the
// columns that step in most rows, and the unbroken runs of steps down a
// column taller than any line (a scroll bar's slider, a frame's side over
// part of the picture).
std::vector<bool> ink_steps(const std::vector<std::uint8_t>& grey, std::uint32_t width,
                            std::uint32_t height) {
  std::vector<bool> ink(std::size_t{width} * height, false);
  std::vector<std::uint32_t> per_column(width, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = grey.data() + std::size_t{y} * width;
    for (std::uint32_t x = 1; x < width; ++x) {
      if (!steps(row, x)) continue;
      ink[std::size_t{y} * width + x] = true;
      ++per_column[x];
    }
  }
  const double longest_run = kBarShare * height;
  for (std::uint32_t x = 1; x < width; ++x) {
    const bool border = per_column[x] > kBorderShare * height;
    std::uint32_t run = 0;
    for (std::uint32_t y = 0; y <= height; ++y) {
      if (y < height && ink[std::size_t{y} * width + x]) {
        ++run;
        continue;
      }
      if (border || run > longest_run) {
        for (std::uint32_t r = y - run; r < y; ++r) ink[std::size_t{r} * width + x] = false;
      }
      run = 0;
    }
  }
  return ink;
}

// Whether each row holds ink, borders left out.
std::vector<bool> ink_rows(const std::vector<std::uint8_t>& grey, std::uint32_t width,
                           std::uint32_t height) {
  const std::vector<bool> steps_left = ink_steps(grey, width, height);
  std::vector<bool> ink(height, false);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint32_t count = 0;
    for (std::uint32_t x = 1; x < width && count < kInkSteps; ++x) {
      if (steps_left[std::size_t{y} * width + x]) ++count;
    }
    ink[y] = count >= kInkSteps;
  }
  return ink;
}

std::uint32_t median_height(const std::vector<RowSpan>& bands) {
  std::vector<std::uint32_t> heights;
  for (const RowSpan& band : bands) heights.push_back(band.height());
  std::sort(heights.begin(), heights.end());
  return heights[heights.size() / 2];
}

// Joins each band far lower than the median into its nearer neighbour,
// smallest first, until none is left.
void join_small_bands(std::vector<RowSpan>& bands) {
  while (bands.size() > 1) {
    const double small = kSmallBand * median_height(bands);
    std::size_t smallest = bands.size();
    for (std::size_t i = 0; i < bands.size(); ++i) {
      if (bands[i].height() >= small) continue;
      if (smallest == bands.size() || bands[i].height() < bands[smallest].height()) smallest = i;
    }
    if (smallest == bands.size()) return;
    const std::size_t i = smallest;
    const bool has_above = i > 0;
    const bool has_below = i + 1 < bands.size();
    const auto gap_above = has_above ? bands[i].top - bands[i - 1].bottom : 0u;
    const auto gap_below = has_below ? bands[i + 1].top - bands[i].bottom : 0u;
    const std::size_t into = !has_below || (has_above && gap_above <= gap_below) ? i - 1 : i + 1;
    bands[into] = {std::min(bands[into].top, bands[i].top),
                   std::max(bands[into].bottom, bands[i].bottom)};
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

}  // namespace

std::vector<RowSpan> text_bands(const core::BgraImage& picture) {
  const std::uint32_t width = picture.width;
  const std::uint32_t height = picture.height;
  if (width < 2 || height == 0 || picture.data.size() < std::size_t{width} * height * 4) return {};
  const std::vector<bool> ink = ink_rows(grey_of(picture), width, height);
  std::vector<RowSpan> bands;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (!ink[y]) continue;
    if (!bands.empty() && bands.back().bottom == y) {
      bands.back().bottom = y + 1;
    } else {
      bands.push_back({y, y + 1});
    }
  }
  join_small_bands(bands);
  return bands;
}

std::optional<std::size_t> band_nearest(std::span<const RowSpan> bands, double row) {
  std::optional<std::size_t> nearest;
  double nearest_distance = 0.0;
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const double distance =
        std::fmax(std::fmax(bands[i].top - row, 0.0), row - (bands[i].bottom - 1.0));
    if (!nearest || distance < nearest_distance) {
      nearest = i;
      nearest_distance = distance;
    }
  }
  return nearest;
}

RowSpan rows_around(std::span<const RowSpan> bands, std::size_t first, std::size_t last,
                    std::uint32_t picture_height) {
  const std::uint32_t top = first > 0 ? bands[first - 1].bottom : 0;
  const std::uint32_t bottom = last + 1 < bands.size() ? bands[last + 1].top : picture_height;
  return {top, bottom};
}

BandNeeds bands_needed(const OcrPointerText& tight, const ScreenRect& read,
                       const std::optional<ScreenRect>& above,
                       const std::optional<ScreenRect>& below) {
  // A sentence whose lines run into the capture's left edge cannot go on
  // from the line above (what lies between was never seen), nor one that
  // runs into its right edge into the line below: a wider capture must
  // show those first.
  const double reach = kParagraphGap * tight.line_height;
  const CutEdges cut = tight.cut;
  BandNeeds needs;
  needs.above = cut.has(CutEdges::kTop) && !cut.has(CutEdges::kLeft) && above &&
                read.top() - above->bottom() < reach;
  needs.below = cut.has(CutEdges::kBottom) && !cut.has(CutEdges::kRight) && below &&
                below->top() - read.bottom() < reach;
  return needs;
}

}  // namespace quarn::ocr
