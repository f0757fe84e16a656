#pragma once
// Recognised lines into paragraphs: rows of side-by-side lines in script
// order, rows close together joined, and each paragraph's text with the place
// of every line in it.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

using LineRef = std::reference_wrapper<const OcrTextLine>;

// The upper median of the lines' heights; 0 for no lines.
double median_line_height(std::span<const LineRef> lines);

// Rows of side-by-side lines in script order, rows close together joined
// into paragraphs (a row with a line set apart from the text above it
// starts a new one), each paragraph in reading order.
std::vector<std::vector<LineRef>> group_paragraphs(std::span<const LineRef> lines);

// Where one line's text lies in its paragraph's text (byte offsets).
struct LinePlacement {
  LineRef line;
  std::size_t start = 0;
  std::size_t end = 0;
};

struct ParagraphText {
  std::string text;
  std::vector<LinePlacement> placements;
};

// The paragraph's text: lines joined by script, line-end hyphens rejoined,
// the frame marks at a line's ends (box drawing, a terminal's bars) left out.
ParagraphText paragraph_text(std::span<const LineRef> paragraph);

// Every paragraph's text, separated by an empty line.
std::string text_of_lines(std::span<const OcrTextLine> lines);

}  // namespace quarn::ocr
