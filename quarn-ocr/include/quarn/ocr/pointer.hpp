#pragma once
// The word under the pointer in recognised lines: the token at a point, the
// same token found again in a later pass, and the word's sentence and
// paragraph with the capture edges that cut them.

#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

struct OcrPointerText {
  std::string word;
  ScreenRect word_rect;
  std::size_t line = 0;
  std::string sentence;   // trimmed; the word when no sentence is found
  std::string paragraph;  // the text of the word's paragraph
  double line_height = 0.0;
  ScreenRect paragraph_rect;
  CutEdges cut;
  bool operator==(const OcrPointerText&) const = default;
};

// The first token containing the point, else the nearest within its own
// height; nothing otherwise.
const OcrToken* token_at(double x, double y, std::span<const OcrTextLine> lines);

// The token at the point when its text is the earlier token's; else the token
// overlapping the earlier one's rectangle most (at least half their union).
const OcrToken* same_token_at(const OcrToken& earlier, double x, double y,
                              std::span<const OcrTextLine> lines);

// The word of the token under the point's x: the word-like segment (letters
// and digits, without the punctuation around them) at that place, the
// characters taken as sharing the token's width evenly; the nearest segment
// when x falls on punctuation, and the token's text when it holds none.
std::string word_at(const OcrToken& token, double x);

// The word, its sentence and paragraph, and the capture edges cutting them.
OcrPointerText pointer_word_and_sentence(const OcrToken& token, std::span<const OcrTextLine> lines,
                                         const std::optional<ScreenRect>& capture,
                                         const std::optional<ScreenRect>& bounds);

}  // namespace quarn::ocr
