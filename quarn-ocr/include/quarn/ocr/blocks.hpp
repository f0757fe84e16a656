#pragma once
// Screen translation: recognised lines grouped into translatable blocks, and
// the colours behind and of the text of a line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quarn/core/image.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

enum class BlockAlignment { Leading, Center, Trailing };

// "leading", "center" or "trailing": the name the screen page uses.
const char* alignment_name(BlockAlignment alignment);

// One translatable block of lines.
struct TextBlock {
  std::vector<OcrTextLine> lines;  // in the order they joined (reading order)
  std::string text;                // the trimmed line texts joined by "\n"
  ScreenRect rect;
  double line_height = 0.0;  // median line height
  bool rtl = false;          // the first letter is right-to-left
  BlockAlignment alignment = BlockAlignment::Leading;
  bool operator==(const TextBlock&) const = default;
};

// Groups the non-blank lines into paragraphs, list items, captions and
// labels and orders the blocks for reading.
std::vector<TextBlock> layout_blocks(std::span<const OcrTextLine> lines);

// One block from a non-empty group of lines (an empty group gives an empty
// block).
TextBlock build_text_block(std::vector<OcrTextLine> group);

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct BlockColors {
  Rgb background;     // the colour around the text
  Rgb text;           // a colour to draw text in that reads on the background
  bool busy = false;  // the surroundings are not one flat colour
  bool operator==(const BlockColors&) const = default;
};

// Estimates the colours around and inside `rect` (in the picture's pixels).
// A rectangle partly or wholly outside the picture yields fewer samples.
BlockColors block_colors(const core::BgraImage& picture, const ScreenRect& rect);

// The per-channel median (the upper middle value for an even count).
std::optional<Rgb> median_color(std::span<const Rgb> colours);

}  // namespace quarn::ocr
