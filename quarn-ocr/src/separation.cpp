#include "quarn/ocr/separation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "pixels.hpp"
#include "quarn/ocr/blocks.hpp"

namespace quarn::ocr {
namespace {

// Samples taken across a pixel row of the gap, and the share of them that
// must differ from the background for the row to be a rule.
constexpr int kRowSamples = 48;
constexpr double kRuleShare = 0.8;
constexpr int kFewestRuleSamples = kRowSamples / 4;
// The share of a row's samples close to its median colour for the row to be
// of one colour, as for a line's surroundings (blocks.hpp).
constexpr double kFlatShare = 0.7;
constexpr double kNowhere = std::numeric_limits<double>::infinity();

ScreenRect in_picture(const ScreenRect& rect, const PictureMapping& mapping) {
  return {(rect.x - mapping.origin_x) * mapping.factor,
          (rect.y - mapping.origin_y) * mapping.factor, rect.width * mapping.factor,
          rect.height * mapping.factor};
}

double horizontal_overlap(const ScreenRect& a, const ScreenRect& b) {
  return std::fmin(a.right(), b.right()) - std::fmax(a.left(), b.left());
}

// The line above `line` that shares part of its width and ends lowest.
const OcrTextLine* nearest_above(std::span<const OcrTextLine> lines, const OcrTextLine& line) {
  const OcrTextLine* nearest = nullptr;
  for (const OcrTextLine& other : lines) {
    if (&other == &line) continue;
    const bool above = other.rect.bottom() <= line.rect.top() + 0.25 * line.rect.height;
    if (!above || !(horizontal_overlap(other.rect, line.rect) > 0.0)) continue;
    if (!nearest || other.rect.bottom() > nearest->rect.bottom()) nearest = &other;
  }
  return nearest;
}

std::optional<Rgb> flat_background(const core::BgraImage& picture, const ScreenRect& rect) {
  const BlockColors colours = block_colors(picture, rect);
  if (colours.busy) return std::nullopt;
  return colours.background;
}

// Whether a pixel row of the gap (picture pixels) is drawn across in
// another colour than the background, from `left` to `right` except over
// `skip_left`..`skip_right`. A row with too few samples left is no rule.
bool is_rule(const core::BgraImage& picture, double y, double left, double right,
             const Rgb& background, double skip_left = kNowhere, double skip_right = -kNowhere) {
  int sampled = 0;
  int differing = 0;
  for (int i = 0; i < kRowSamples; ++i) {
    const double x = left + (right - left) * (i + 0.5) / kRowSamples;
    if (x >= skip_left && x <= skip_right) continue;
    const auto colour = pixels::sample(picture, x, y);
    if (!colour) continue;
    ++sampled;
    if (!pixels::is_close(*colour, background)) ++differing;
  }
  return sampled >= kFewestRuleSamples && differing >= kRuleShare * sampled;
}

// The colour of pixel row y from `left` to `right` when most of the row is
// that one colour.
std::optional<Rgb> row_background(const core::BgraImage& picture, double y, double left,
                                  double right) {
  std::vector<Rgb> samples;
  for (int i = 0; i < kRowSamples; ++i) {
    const double x = left + (right - left) * (i + 0.5) / kRowSamples;
    if (const auto colour = pixels::sample(picture, x, y)) samples.push_back(*colour);
  }
  const auto median = median_color(samples);
  if (!median) return std::nullopt;
  const auto close = std::count_if(samples.begin(), samples.end(),
                                   [&](const Rgb& c) { return pixels::is_close(c, *median); });
  if (close < kFlatShare * static_cast<double>(samples.size())) return std::nullopt;
  return median;
}

bool separated(const core::BgraImage& picture, const ScreenRect& above, const ScreenRect& below) {
  const auto surroundings = flat_background(picture, below);
  const auto background_above = flat_background(picture, above);
  if (surroundings && background_above && !pixels::is_close(*surroundings, *background_above)) {
    return true;
  }
  // Where the surroundings are busy, the background is taken from the row
  // just above the line: a text cursor read with the line stretches its
  // rectangle up into what lies above, a tab strip say.
  const auto background = surroundings ? surroundings
                                       : row_background(picture, std::ceil(below.top()) - 1.0,
                                                        below.left(), below.right());
  if (!background) return false;
  const double left = std::fmax(above.left(), below.left());
  const double right = std::fmin(above.right(), below.right());
  // The gap's rows, a pixel clear of each line's glyphs. Besides the rows
  // drawn across under both lines, the rows drawn across the lower line's
  // width beside the line above: a selected tab opens into its page, whose
  // border runs only beside the tab.
  for (double y = std::floor(above.bottom()) + 1.0; y < std::ceil(below.top()) - 1.0; y += 1.0) {
    if (is_rule(picture, y, left, right, *background) ||
        is_rule(picture, y, below.left(), below.right(), *background, above.left(),
                above.right())) {
      return true;
    }
  }
  return false;
}

}  // namespace

void mark_separated_lines(std::span<OcrTextLine> lines, const core::BgraImage& picture,
                          const PictureMapping& mapping) {
  for (OcrTextLine& line : lines) {
    const OcrTextLine* above = nearest_above(lines, line);
    line.separated_above = above && separated(picture, in_picture(above->rect, mapping),
                                              in_picture(line.rect, mapping));
  }
}

}  // namespace quarn::ocr
