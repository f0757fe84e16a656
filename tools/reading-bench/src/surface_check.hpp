#pragma once
// Judgements of Quarn's see-through surfaces from their pixels: how much
// the area overlay's veil darkens what lies under it, whether a toast's
// bubble shows its text, and for how long a toast showed it.

#include <cstdint>
#include <optional>
#include <vector>

#include "first_paint.hpp"
#include "picture.hpp"

namespace quarn::tools {

// The mean brightness (0 to 255) of the pixels inside `box`, each weighed
// as the eye weighs red, green and blue; 0 for a box outside the picture.
double mean_brightness(const Picture& picture, const PictureBox& box);

// The share (0 to 1) of the pixels inside `box` whose brightness is more
// than `tolerance` away from `level`: 0 where the box is all of that
// brightness, as a veiled place with no trace of what was drawn there.
double share_off(const Picture& picture, const PictureBox& box, double level, double tolerance);

// Whether `box` holds text on a plain background: most of its pixels share
// one brightness, and between 1% and 45% of them (at least 20) differ from
// it clearly, as glyphs do. An empty box of one colour (a bubble not drawn
// yet, or black) shows none; so does noise over the whole box.
bool shows_text(const Picture& picture, const PictureBox& box);

// A toast's pictures over time: milliseconds since its window was mapped
// and whether the picture then showed its text.
struct ToastSample {
  long at_ms = 0;
  bool text = false;
};

struct ToastTimeline {
  std::optional<long> text_from_ms;  // the first sample showing the text
  long text_ms = 0;                  // from then to the last one showing it
  int gaps = 0;                      // samples between those two without the text
};

ToastTimeline toast_timeline(const std::vector<ToastSample>& samples);

}  // namespace quarn::tools
