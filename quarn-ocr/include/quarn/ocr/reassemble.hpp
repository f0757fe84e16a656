#pragma once
// Recognised words into reading-order lines, lines into paragraphs, the word
// and sentence under the pointer, and the widening of a capture whose text
// is cut at an edge.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/ocr/records.hpp"

namespace quarn::ocr {

// ---- Lines ----------------------------------------------------------------

// The engine's lines in reading order: blank words and lines dropped, lines
// sorted by top then left, numbered from 0.
std::vector<OcrTextLine> reassemble_lines(std::vector<std::vector<OcrWord>> lines);

// One engine line as a reassembled line (index 0), or nothing when it has no
// non-blank word.
std::optional<OcrTextLine> next_text_line(std::vector<OcrWord> words);

// Re-segments a run's joined text into word tokens with boxes.
std::vector<OcrToken> resegment_tokens(std::span<const OcrToken> run);

// ---- Paragraphs -----------------------------------------------------------

using LineRef = std::reference_wrapper<const OcrTextLine>;

// The upper median of the lines' heights; 0 for no lines.
double median_line_height(std::span<const LineRef> lines);

// Rows of side-by-side lines in script order, rows close together joined
// into paragraphs, each paragraph in reading order.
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

// The paragraph's text: lines joined by script, line-end hyphens rejoined.
ParagraphText paragraph_text(std::span<const LineRef> paragraph);

// Every paragraph's text, separated by an empty line.
std::string text_of_lines(std::span<const OcrTextLine> lines);

// ---- The word under the pointer ------------------------------------------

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

// The word, its sentence and paragraph, and the capture edges cutting them.
OcrPointerText pointer_word_and_sentence(const OcrToken& token, std::span<const OcrTextLine> lines,
                                         const std::optional<ScreenRect>& capture,
                                         const std::optional<ScreenRect>& bounds);

// ---- Widening -------------------------------------------------------------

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
