#include "quarn/shell/card_shape.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace quarn::shell {
namespace {

using Pixels = std::set<std::pair<int, int>>;

Pixels covered(const std::vector<PixelSpan>& spans) {
  Pixels pixels;
  for (const PixelSpan& span : spans) {
    for (int y = span.y; y < span.y + span.height; ++y) {
      for (int x = span.x; x < span.x + span.width; ++x) {
        EXPECT_TRUE(pixels.emplace(x, y).second) << "pixel " << x << "," << y << " twice";
      }
    }
  }
  return pixels;
}

// Whether a point lies in the rounded rectangle: within the radius of the
// rectangle shrunk by the radius on every side.
bool inside(double x, double y, double left, double top, double right, double bottom,
            double radius) {
  if (x < left || x > right || y < top || y > bottom) return false;
  const double dx = x - std::clamp(x, left + radius, right - radius);
  const double dy = y - std::clamp(y, top + radius, bottom - radius);
  return dx * dx + dy * dy <= radius * radius;
}

TEST(CardOutline, HoldsExactlyThePixelsWhoseCentresLieOnTheCard) {
  struct Case {
    int width, height;
    CardShape card;
    double radius_used;  // after the clamp to half the shorter side
  };
  const Case cases[] = {
      {380, 200, {0, 12}, 12},    // the panel
      {400, 60, {0, 12}, 12},     // a short panel
      {120, 50, {10, 8}, 8},      // the toast: its bubble inside a 10 px margin
      {41, 41, {0, 12.5}, 12.5},  // an odd size and a fractional radius
      {30, 20, {0, 40}, 10},      // the radius larger than the card allows
      {50, 30, {0, 0}, 0},        // square corners
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " radius " +
                 std::to_string(c.card.radius));
    const Pixels pixels = covered(card_outline(c.width, c.height, c.card));
    const double inset = c.card.inset;
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool expected = inside(x + 0.5, y + 0.5, inset, inset, c.width - inset,
                                     c.height - inset, c.radius_used);
        EXPECT_EQ(pixels.contains({x, y}), expected) << "pixel " << x << "," << y;
      }
    }
  }
}

TEST(CardOutline, CutsTheCornersAndKeepsTheSidesWhole) {
  const auto spans = card_outline(380, 200, {0, 12});
  const Pixels pixels = covered(spans);
  // The corner pixels themselves, and the first row's ends, are off the card.
  for (auto corner : {std::pair{0, 0}, {379, 0}, {0, 199}, {379, 199}, {8, 0}, {371, 0}}) {
    EXPECT_FALSE(pixels.contains(corner)) << corner.first << "," << corner.second;
  }
  for (auto edge : {std::pair{9, 0}, {370, 0}, {190, 0}, {0, 100}, {379, 100}, {190, 199}}) {
    EXPECT_TRUE(pixels.contains(edge)) << edge.first << "," << edge.second;
  }
  // Rows whose pixels all have their centres on the card are whole, and
  // share one rectangle: from the first row the arcs leave whole to the last.
  EXPECT_NE(std::ranges::find(spans, PixelSpan{0, 9, 380, 182}), spans.end());
}

TEST(CardOutline, AnEmptyCardHasNoPixels) {
  EXPECT_TRUE(card_outline(0, 0, {0, 12}).empty());
  EXPECT_TRUE(card_outline(380, 0, {0, 12}).empty());
  EXPECT_TRUE(card_outline(20, 20, {10, 4}).empty());  // the margins meet
  EXPECT_TRUE(card_outline(15, 40, {10, 4}).empty());  // they cross
}

}  // namespace
}  // namespace quarn::shell
