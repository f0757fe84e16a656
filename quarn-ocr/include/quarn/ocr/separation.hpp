#pragma once
// Where the screen sets a recognised line apart from the text above it: a
// change of background (a menu bar or a tool bar above a document, a tab
// strip above a page) or a rule drawn across the gap between them (the
// border of a tab's page, a table's line). Lines so set apart never join
// one paragraph, so the sentence under the pointer is not run together with
// a window's menus and buttons.

#include <span>

#include "quarn/core/image.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

// How line rectangles map to the picture's pixels: (x - origin_x) * factor.
struct PictureMapping {
  double origin_x = 0.0;
  double origin_y = 0.0;
  double factor = 1.0;
};

// Sets `separated_above` of every line: true when the nearest line above it
// that shares part of its width lies on another background, or a rule runs
// across the gap between the two.
void mark_separated_lines(std::span<OcrTextLine> lines, const core::BgraImage& picture,
                          const PictureMapping& mapping);

}  // namespace quarn::ocr
