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

namespace quarn::ocr::testing {

// An engine line of the text's space-separated words, 10 px per character
// and 10 px between words, starting at (x, y).
inline std::vector<OcrWord> engine_line(const std::string& text, double x, double y,
                                        double height = 20) {
  std::vector<OcrWord> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) {
      const double width = 10.0 * static_cast<double>(end - start);
      words.push_back(word(text.substr(start, end - start), x, y, width, height));
      x += width + 10.0;
    }
    start = end + 1;
  }
  return words;
}

}  // namespace quarn::ocr::testing
