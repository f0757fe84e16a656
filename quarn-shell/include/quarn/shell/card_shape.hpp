#pragma once
// The outline of a rounded card drawn on a transparent window, as whole
// pixels. Where no compositor blends the window with what lies below, its
// transparent pixels show black; cutting the window to this outline (the X
// shape extension) shows the desktop there instead.

#include <vector>

namespace quarn::shell {

// The card a transparent window's page draws, in the window's pixels.
struct CardShape {
  double inset = 0;   // from each edge of the window to the card's edge
  double radius = 0;  // of the card's corners
  bool operator==(const CardShape&) const = default;
};

struct PixelSpan {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelSpan&) const = default;
};

// The pixels of a window `width` x `height` whose centres lie inside the
// card, as rectangles from top to bottom; runs of rows with the same extent
// share one rectangle. A radius above half the card's shorter side is taken
// as that half; an empty card (or window) gives no rectangles.
std::vector<PixelSpan> card_outline(int width, int height, const CardShape& card);

}  // namespace quarn::shell
