/*
 * Puts recognized lines into reading order and joins them into paragraph text. group_paragraphs
 * sorts the lines by position, gathers them into rows, orders each row by its reading direction
 * and splits where the gap is large or a line is marked as set apart. paragraph_text then joins
 * one group and records which bytes came from which line, so that a caller can get from a line
 * back to its place in the text. The groups and placements refer to the caller's lines, which must
 * outlive them.
 */
#include "quarn/ocr/paragraphs.hpp"

#include <algorithm>
#include <cmath>

#include "chars.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/segment.hpp"

namespace quarn::ocr {
namespace {

using Row = std::vector<LineRef>;

// Needs its input sorted by top. Each line is compared with the first line of the row, not the
// last, so a slanting run cannot chain on without end: with heights of 20 and tops at 0, 8 and 16,
// the second joins (8 <= 10) and the third starts a new row.
std::vector<Row> rows_of(std::vector<LineRef> sorted) {
  std::vector<Row> rows;
  for (LineRef line : sorted) {
    if (!rows.empty()) {
      const ScreenRect& first = rows.back().front().get().rect;
      const ScreenRect& rect = line.get().rect;
      if (rect.top() - first.top() <= 0.5 * std::fmin(first.height, rect.height)) {
        rows.back().push_back(line);
        continue;
      }
    }
    rows.push_back({line});
  }
  return rows;
}

// Right-to-left rows (more than half their lines start with a right-to-left
// letter) are read from the right.
void order_row(Row& row) {
  const auto rtl = std::count_if(row.begin(), row.end(), [](LineRef line) {
    return chars::starts_with_rtl_letter(line.get().text);
  });
  if (2 * static_cast<std::size_t>(rtl) > row.size()) {
    std::stable_sort(row.begin(), row.end(), [](LineRef a, LineRef b) {
      // The arguments are swapped to put the greatest right edge first; a stable sort then still
      // keeps equal edges in their earlier order.
      return total_order_less(b.get().rect.right(), a.get().rect.right());
    });
  } else {
    std::stable_sort(row.begin(), row.end(), [](LineRef a, LineRef b) {
      return total_order_less(a.get().rect.left(), b.get().rect.left());
    });
  }
}

// Box-drawing and block characters, and the bars a terminal draws at the
// sides of a frame: the borders around a text, not part of it.
bool is_frame_mark(char32_t c) {
  return (c >= 0x2500 && c <= 0x259F) || c == U'|' || c == U'\u00A6';
}

// The line's text without the white space and frame marks at its ends.
std::string_view inside_frame(std::string_view text) {
  std::size_t start = 0;
  std::size_t end = 0;
  text::for_each_scalar(text, [&](char32_t c, std::size_t at, std::size_t length) {
    if (is_frame_mark(c) || text::is_white_space(c)) return;
    // A kept character ends at byte 1 or later, so an end of 0 means none was kept yet. Marks
    // between kept characters stay: "| a|b |" gives "a|b". A line of marks alone gives an empty
    // view.
    if (end == 0) start = at;
    end = at + length;
  });
  return text.substr(start, end - start);
}

}  // namespace

// For an even count this is the upper of the two middle heights: 10 and 20 give 20.
double median_line_height(std::span<const LineRef> lines) {
  if (lines.empty()) return 0.0;
  std::vector<double> heights;
  heights.reserve(lines.size());
  for (LineRef line : lines) heights.push_back(line.get().rect.height);
  std::sort(heights.begin(), heights.end(), total_order_less);
  return heights[heights.size() / 2];
}

std::vector<std::vector<LineRef>> group_paragraphs(std::span<const LineRef> lines) {
  std::vector<LineRef> sorted(lines.begin(), lines.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](LineRef a, LineRef b) { return top_then_left(a.get().rect, b.get().rect); });
  std::vector<Row> rows = rows_of(std::move(sorted));
  for (Row& row : rows) order_row(row);

  const double typical = median_line_height(lines);
  std::vector<std::vector<LineRef>> paragraphs;
  double lowest_bottom = 0.0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double row_top = rows[r].front().get().rect.top();
    double row_bottom = rows[r].front().get().rect.bottom();
    bool set_apart = false;
    for (LineRef line : rows[r]) {
      row_top = std::fmin(row_top, line.get().rect.top());
      row_bottom = std::fmax(row_bottom, line.get().rect.bottom());
      set_apart = set_apart || line.get().separated_above;
    }
    // The first row must open a paragraph, since back() below needs one. The gap test is negated
    // so that a NaN also starts a new paragraph. With a typical height of 20, a gap of 29
    // continues the paragraph and 30 ends it.
    if (r == 0 || set_apart || !(row_top - lowest_bottom < 1.5 * typical)) {
      paragraphs.emplace_back();
    }
    paragraphs.back().insert(paragraphs.back().end(), rows[r].begin(), rows[r].end());
    // The lowest bottom of all rows so far, so a tall line from an earlier row still counts. The
    // first row sets it outright, because bottoms may be negative and the starting 0 would win.
    lowest_bottom = r == 0 ? row_bottom : std::fmax(lowest_bottom, row_bottom);
  }
  return paragraphs;
}

ParagraphText paragraph_text(std::span<const LineRef> paragraph) {
  ParagraphText out;
  for (LineRef line : paragraph) {
    const std::string_view trimmed = inside_frame(line.get().text);
    if (trimmed.empty()) continue;
    if (!out.text.empty()) {
      // A hyphen at a line end is taken as a broken word: "exam-" and "ple" become "example". The
      // previous placement shrinks by the same byte, or its range would cover the next line's
      // first character.
      if (out.text.back() == '-') {
        out.text.pop_back();
        out.placements.back().end -= 1;
      } else if (core::needs_joining_space(out.text, trimmed)) {
        out.text += ' ';
      }
    }
    // Taken after the joining space is added, so that space belongs to neither line's range.
    const std::size_t start = out.text.size();
    out.text += trimmed;
    out.placements.push_back({line, start, out.text.size()});
  }
  return out;
}

std::string text_of_lines(std::span<const OcrTextLine> lines) {
  const std::vector<LineRef> refs(lines.begin(), lines.end());
  std::string text;
  bool first = true;
  for (const auto& paragraph : group_paragraphs(refs)) {
    if (!first) text += "\n\n";
    text += paragraph_text(paragraph).text;
    first = false;
  }
  return text;
}

}  // namespace quarn::ocr
