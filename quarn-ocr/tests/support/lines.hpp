#pragma once
// Small builders for recognised words and reassembled lines.

#include <string>
#include <vector>

#include "quarn/ocr/records.hpp"

namespace quarn::ocr::testing {

inline OcrWord word(std::string text, double x, double y, double width, double height) {
  return OcrWord{std::move(text), ScreenRect{x, y, width, height}};
}

// A line with one token covering the whole line.
inline OcrTextLine line(std::string text, double x, double y, double width, double height,
                        std::size_t index = 0) {
  const ScreenRect rect{x, y, width, height};
  return OcrTextLine{text, {OcrToken{text, rect, index}}, rect, index};
}

// Numbers lines and their tokens by position, as line reassembly does.
inline std::vector<OcrTextLine> numbered(std::vector<OcrTextLine> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].index = i;
    for (auto& token : lines[i].tokens) token.line = i;
  }
  return lines;
}

}  // namespace quarn::ocr::testing
