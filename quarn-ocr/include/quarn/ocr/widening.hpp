#pragma once
// The widening of a capture whose text is cut at an edge: the next, wider
// capture, the cap on its area, and the marks on text that stays cut.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

// The next, wider capture after pass `pass` (from 1), or nothing when no
// edge is cut, an input is not finite or no edge would move by more than 2
// pixels.
std::optional<ScreenRect> expand_capture(const ScreenRect& capture, CutEdges cut,
                                         double line_height, double pointer_x, double pointer_y,
                                         const ScreenRect& bounds, std::size_t pass,
                                         const ExpansionPolicy& policy);

// Cuts a rectangle larger than `max_area` back around the pointer, never
// below the capture's size before widening.
ScreenRect limit_capture_area(ScreenRect rect, double max_area, double pointer_x, double pointer_y,
                              double width_before, double height_before, const ScreenRect& bounds);

// An ellipsis on each side where the text is still cut.
std::string mark_cut_text(std::string_view text, CutEdges cut);

}  // namespace quarn::ocr
