#pragma once
// A picture to test colour and ink rules on: one colour, with rectangles
// and text-like strokes painted on it.

#include <cstddef>
#include <cstdint>

#include "quarn/core/image.hpp"
#include "quarn/ocr/blocks.hpp"

namespace quarn::ocr::testing {

// A picture filled with one colour, on which rectangles can be painted.
class Canvas {
 public:
  Canvas(std::uint32_t width, std::uint32_t height, Rgb fill) {
    image_.width = width;
    image_.height = height;
    image_.data.resize(std::size_t{width} * height * 4);
    paint({0, 0, static_cast<double>(width), static_cast<double>(height)}, fill);
  }

  // Paints the pixels whose index lies in [x, x + width) x [y, y + height).
  Canvas& paint(ScreenRect rect, Rgb colour) {
    for (std::uint32_t row = 0; row < image_.height; ++row) {
      for (std::uint32_t column = 0; column < image_.width; ++column) {
        if (column < rect.x || column >= rect.right() || row < rect.y || row >= rect.bottom()) {
          continue;
        }
        std::uint8_t* pixel = &image_.data[(std::size_t{row} * image_.width + column) * 4];
        pixel[0] = colour.blue;
        pixel[1] = colour.green;
        pixel[2] = colour.red;
        pixel[3] = 255;
      }
    }
    return *this;
  }

  // Horizontal strokes over a third of the rows of the rectangle.
  Canvas& text(ScreenRect rect, Rgb colour) {
    for (double y = rect.y; y < rect.bottom(); y += 3) paint({rect.x, y, rect.width, 1}, colour);
    return *this;
  }

  // Glyph-like vertical strokes, two pixels wide and four apart, over the
  // rectangle's whole height.
  Canvas& glyphs(ScreenRect rect, Rgb colour) {
    for (double x = rect.x; x + 2 <= rect.right(); x += 6)
      paint({x, rect.y, 2, rect.height}, colour);
    return *this;
  }

  const core::BgraImage& image() const { return image_; }

 private:
  core::BgraImage image_;
};

}  // namespace quarn::ocr::testing
