#pragma once
// Recognised words into reading-order lines: blank words dropped, right-to-left
// lines put in reading order, pieces joined by script, and the tokens that hit
// tests use re-segmented into words.

#include <optional>
#include <span>
#include <vector>

#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

// The engine's lines in reading order: blank words and lines dropped, lines
// sorted by top then left, numbered from 0.
std::vector<OcrTextLine> reassemble_lines(std::vector<std::vector<OcrWord>> lines);

// The lines of two readings of one picture (of different rows) as one
// reading: in reading order, numbered again.
std::vector<OcrTextLine> merge_lines(std::vector<OcrTextLine> lines, std::vector<OcrTextLine> more);

// One engine line as a reassembled line (index 0), or nothing when it has no
// non-blank word.
std::optional<OcrTextLine> next_text_line(std::vector<OcrWord> words);

// Re-segments a run's joined text into word tokens with boxes.
std::vector<OcrToken> resegment_tokens(std::span<const OcrToken> run);

}  // namespace quarn::ocr
