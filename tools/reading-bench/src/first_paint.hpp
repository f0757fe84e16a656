#pragma once
// When a text was first painted at all, however faint: its glyphs, as a
// picture in which the text is readable shows them, looked for in the
// pictures before it. A text that fades in, on a panel that fades in too, is
// painted long before it is readable.

#include <cstddef>
#include <optional>
#include <vector>

#include "picture.hpp"

namespace quarn::tools {

// A rectangle of a picture, in its pixels.
struct PictureBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// How alike two pictures are inside `box`: the correlation, from -1 to 1,
// of their changes of brightness from pixel to pixel along the rows, the
// second read `dx`, `dy` pixels away (a panel's entry moves it by a few
// pixels); 0 where either is flat or the shifted box leaves the second
// picture.
double likeness(const Picture& reference, const Picture& other, const PictureBox& box, int dx,
                int dy);

// Whether `picture` shows the glyphs `reference` shows in `box`, at any
// brightness and within a few pixels of their place.
bool paints(const Picture& picture, const Picture& reference, const PictureBox& box);

// The first of `pictures` from `from` on that paints what `reference` shows
// in `box`; none when none does or when the box holds no glyphs.
std::optional<std::size_t> first_picture_painting(const std::vector<const Picture*>& pictures,
                                                  std::size_t from, const Picture& reference,
                                                  const PictureBox& box);

}  // namespace quarn::tools
