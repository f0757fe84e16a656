/*
 * Finds what the pointer is on and the text around it. token_at finds the token at a point, and
 * same_token_at finds an earlier one again in newly read lines. pointer_word_and_sentence then
 * takes such a token, builds the paragraph around its line from lines in the same column, and
 * follows byte offsets from the token to its sentence. Given the captured area and the bounds it
 * was taken from, it also narrows the sentence to what was really seen and reports the edges that
 * cut it. The token's line number must refer to the lines passed along with it.
 */
#include "quarn/ocr/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "chars.hpp"
#include "line_height.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/segment.hpp"
#include "quarn/ocr/paragraphs.hpp"

namespace quarn::ocr {
namespace {

// Right and bottom edges are excluded, so two rectangles that share an edge do not both hold a
// point on it.
bool contains(const ScreenRect& rect, double x, double y) {
  return rect.left() <= x && x < rect.right() && rect.top() <= y && y < rect.bottom();
}

// Zero inside the rectangle. Otherwise at most one side per axis contributes: for x from 10 to 20,
// a point at 25 gives dx = 5.
double distance_to(const ScreenRect& rect, double x, double y) {
  const double dx = std::fmax(std::fmax(rect.left() - x, 0.0), x - rect.right());
  const double dy = std::fmax(std::fmax(rect.top() - y, 0.0), y - rect.bottom());
  return std::sqrt(dx * dx + dy * dy);
}

// Shared area over the area of the union, from 0 to 1. Two 10 by 10 squares shifted by 5 share 50
// of 150, a third. The negated comparisons send NaN sizes to 0 as well.
double overlap_ratio(const ScreenRect& a, const ScreenRect& b) {
  const auto common = intersect(a, b);
  if (!common || !(common->width > 0.0) || !(common->height > 0.0)) return 0.0;
  const double shared = common->width * common->height;
  const double denominator = a.width * a.height + b.width * b.height - shared;
  if (!(denominator > 0.0)) return 0.0;
  return shared / denominator;
}

// The overlap must reach half of the narrower width: 20 for widths of 100 and 40. Requiring it to
// be above zero keeps out rectangles without width, for which half the width is 0 too.
bool overlaps_horizontally(const ScreenRect& a, const ScreenRect& b) {
  const double overlap = std::fmin(a.right(), b.right()) - std::fmax(a.left(), b.left());
  return overlap > 0.0 && overlap >= 0.5 * std::fmin(a.width, b.width);
}

// Byte offset of the token's word in its line's text, or nothing.
std::optional<std::size_t> word_position(const OcrToken& token, const OcrTextLine& own,
                                         std::string_view line_text) {
  // The number of equal tokens before this one, which tells repeated words apart. For the second
  // "the" in "the cat the dog" it is 1, which picks the start at byte 8. A token not found in the
  // line counts as the first.
  std::size_t k = 0;
  const auto found = std::find(own.tokens.begin(), own.tokens.end(), token);
  if (found != own.tokens.end()) {
    k = static_cast<std::size_t>(std::count_if(
        own.tokens.begin(), found, [&](const OcrToken& t) { return t.text == token.text; }));
  }
  std::vector<std::size_t> starts;
  for (const core::Span& span : core::word_spans(line_text)) {
    if (chars::slice(line_text, span.start, span.end) == token.text) starts.push_back(span.start);
  }
  // The line's text may yield fewer equal words than there were tokens before this one; the last
  // is then the closest answer.
  if (!starts.empty()) return starts[std::min(k, starts.size() - 1)];
  // Reached when no single word equals the token, for example when the token spans several words.
  // The first plain occurrence is used.
  const std::size_t first = line_text.find(token.text);
  if (first == std::string_view::npos) return std::nullopt;
  return first;
}

// A position between sentences or past the last one falls to the last sentence; without sentences
// the whole paragraph is the answer.
core::Span sentence_around(std::string_view paragraph, std::size_t position) {
  const auto spans = core::sentence_spans(paragraph);
  if (spans.empty()) return {0, paragraph.size()};
  for (const core::Span& span : spans) {
    if (span.start <= position && position < span.end) return span;
  }
  return spans.back();
}

// Bundles the arguments of cut_edges_of. The views and spans borrow from the caller's variables,
// so it must not outlive the call. The paragraph must not be empty, since its front line is read.
// The span is counted in bytes of the paragraph's text.
struct CutInputs {
  ScreenRect capture;
  ScreenRect bounds;
  double line_height;
  std::string_view sentence;  // trimmed
  core::Span span;
  std::size_t paragraph_size;
  std::span<const LineRef> paragraph;
  std::span<const LineRef> sentence_lines;
};

CutEdges cut_edges_of(const CutInputs& in) {
  const ScreenRect& a = in.capture;
  const ScreenRect& b = in.bounds;
  const double h = in.line_height;
  // How near to a side edge a line must come to count as touching it: 15 for a line height of 20,
  // and no less than 6.
  const double margin = std::fmax(0.75 * h, 6.0);
  const auto any_sentence_line = [&](auto test) {
    return std::any_of(in.sentence_lines.begin(), in.sentence_lines.end(),
                       [&](LineRef line) { return test(line.get().rect); });
  };
  double lowest_bottom = in.paragraph.front().get().rect.bottom();
  double highest_top = in.paragraph.front().get().rect.top();
  for (LineRef line : in.paragraph) {
    lowest_bottom = std::fmax(lowest_bottom, line.get().rect.bottom());
    highest_top = std::fmin(highest_top, line.get().rect.top());
  }

  CutEdges cut;
  // Two things must hold: the bounds go on more than 2 beyond the captured edge, and a line of the
  // sentence comes near that edge. With a right edge at 800 and a line height of 20, a line ending
  // at 785 or beyond counts.
  if (b.right() - a.right() > 2.0 &&
      any_sentence_line([&](const ScreenRect& r) { return r.right() >= a.right() - margin; })) {
    cut.add(CutEdges::kRight);
  }
  if (a.left() - b.left() > 2.0 &&
      any_sentence_line([&](const ScreenRect& r) { return r.left() <= a.left() + margin; })) {
    cut.add(CutEdges::kLeft);
  }
  // The sentence may go on below only if it lacks a closing mark, is the last of its paragraph,
  // and the paragraph reaches down to within 1.25 line heights of the captured bottom.
  if (b.bottom() - a.bottom() > 2.0 && !core::ends_sentence(in.sentence) &&
      in.span.end == in.paragraph_size && lowest_bottom >= a.bottom() - 1.25 * h) {
    cut.add(CutEdges::kBottom);
  }
  // Only the paragraph's first sentence can have lost its beginning upwards. A lower-case start is
  // enough by itself, even when the text lies well below the captured top.
  if (in.span.start == 0 && a.top() - b.top() > 2.0) {
    const auto first = chars::first_alphanumeric(in.sentence);
    const bool starts_lowercase = first && chars::is_lowercase_letter(*first);
    if (highest_top <= a.top() + 1.25 * h || starts_lowercase) cut.add(CutEdges::kTop);
  }
  return cut;
}

// The span narrowed to the lines around `own` whose joins the capture did
// not cut: where a line runs into the capture's right edge, or the next one
// starts at its left edge, with more of the bounds beyond, the text between
// them was never seen and the sentence cannot go on across that join.
core::Span within_uncut_lines(core::Span span, std::span<const LinePlacement> placements,
                              std::size_t own, const ScreenRect& capture, const ScreenRect& bounds,
                              double line_height) {
  const double margin = std::fmax(0.75 * line_height, 6.0);
  const bool right_open = bounds.right() - capture.right() > 2.0;
  const bool left_open = capture.left() - bounds.left() > 2.0;
  // Tests the join between line i and the next one, so i + 1 must be a valid index. Both loops
  // below keep to that.
  const auto cut_after = [&](std::size_t i) {
    return (right_open && placements[i].line.get().rect.right() >= capture.right() - margin) ||
           (left_open && placements[i + 1].line.get().rect.left() <= capture.left() + margin);
  };
  for (std::size_t i = own; i > 0; --i) {
    if (cut_after(i - 1)) {
      span.start = std::max(span.start, placements[i].start);
      break;
    }
  }
  for (std::size_t i = own; i + 1 < placements.size(); ++i) {
    if (cut_after(i)) {
      span.end = std::min(span.end, placements[i].end);
      break;
    }
  }
  return span;
}

}  // namespace

// A token that contains the point wins over any near one, which is why all lines are searched for
// that first. Otherwise the nearest is taken, if it is no farther away than its own height. The
// pointer leads into the caller's lines and is null when nothing is close.
const OcrToken* token_at(double x, double y, std::span<const OcrTextLine> lines) {
  for (const OcrTextLine& line : lines) {
    for (const OcrToken& token : line.tokens) {
      if (contains(token.rect, x, y)) return &token;
    }
  }
  const OcrToken* nearest = nullptr;
  double nearest_distance = 0.0;
  for (const OcrTextLine& line : lines) {
    for (const OcrToken& token : line.tokens) {
      const double distance = distance_to(token.rect, x, y);
      if (distance > token.rect.height) continue;
      if (nearest == nullptr || distance < nearest_distance) {
        nearest = &token;
        nearest_distance = distance;
      }
    }
  }
  return nearest;
}

// A token with the same text at the point is taken at once. Otherwise the position decides: the
// token that best overlaps the earlier rectangle, by at least half of the union, even if its text
// now reads differently. On a tie the first one stays.
const OcrToken* same_token_at(const OcrToken& earlier, double x, double y,
                              std::span<const OcrTextLine> lines) {
  const OcrToken* at_point = token_at(x, y, lines);
  if (at_point != nullptr && at_point->text == earlier.text) return at_point;
  const OcrToken* best = nullptr;
  double best_ratio = 0.0;
  for (const OcrTextLine& line : lines) {
    for (const OcrToken& token : line.tokens) {
      const double ratio = overlap_ratio(token.rect, earlier.rect);
      if (ratio >= 0.5 && (best == nullptr || ratio > best_ratio)) {
        best = &token;
        best_ratio = ratio;
      }
    }
  }
  return best;
}

std::string word_at(const OcrToken& token, double x) {
  const std::string_view text = token.text;
  const auto spans = core::word_spans(text);
  if (spans.empty()) return token.text;
  // The byte offset of the character under x.
  const std::size_t count = text::count_scalars(text);
  const double share = token.rect.width > 0.0 ? (x - token.rect.x) / token.rect.width : 0.0;
  // Treats the characters as equally wide. In a token 70 wide with 7 characters, a point 45 from
  // its left has a share of 0.64 and falls on index 4. Points left or right of the token are
  // clamped to its first or last character.
  const auto index = static_cast<std::size_t>(std::clamp(
      std::floor(share * static_cast<double>(count)), 0.0, static_cast<double>(count - 1)));
  std::size_t offset = 0;
  std::size_t seen = 0;
  text::for_each_scalar(text, [&](char32_t, std::size_t start, std::size_t) {
    if (seen++ == index) offset = start;
  });
  const core::Span* best = &spans.front();
  std::size_t best_distance = std::string_view::npos;
  for (const core::Span& span : spans) {
    // The distance in bytes from the character to the word, zero inside it. A span's end lies just
    // outside it, hence the + 1. On equal distance the earlier word wins, so with words "foo" and
    // "bar" in "foo/bar", the slash gives "foo".
    const std::size_t distance = offset < span.start  ? span.start - offset
                                 : offset >= span.end ? offset - span.end + 1
                                                      : 0;
    if (distance < best_distance) {
      best = &span;
      best_distance = distance;
    }
  }
  return std::string(text.substr(best->start, best->size()));
}

OcrPointerText pointer_word_and_sentence(const OcrToken& token, std::span<const OcrTextLine> lines,
                                         const std::optional<ScreenRect>& capture,
                                         const std::optional<ScreenRect>& bounds) {
  const auto own_it = std::find_if(lines.begin(), lines.end(), [&](const OcrTextLine& line) {
    return line.index == token.line;
  });
  if (own_it == lines.end()) {
    // Without its line there is no paragraph to build, so the token itself stands in for the
    // surrounding text.
    return {token.text, token.rect,        token.line, token.text,
            token.text, token.rect.height, token.rect, CutEdges{}};
  }
  const OcrTextLine& own = *own_it;

  std::vector<LineRef> column;
  for (const OcrTextLine& line : lines) {
    // Lines beside this column would otherwise land in the same rows and mix into the paragraph.
    // The token's own line is let in by address, since one without width would fail the overlap
    // test.
    if (&line == &own || overlaps_horizontally(line.rect, own.rect)) column.push_back(line);
  }
  std::vector<LineRef> paragraph = {own};
  for (auto& candidate : group_paragraphs(column)) {
    const bool holds_own = std::any_of(candidate.begin(), candidate.end(),
                                       [&](LineRef line) { return &line.get() == &own; });
    if (holds_own) {
      paragraph = std::move(candidate);
      break;
    }
  }

  const double median = median_line_height(paragraph);
  // Taken from the whole paragraph because a single token's height is less steady; the token's own
  // height serves only when the median is not positive. The cut tests below measure with it.
  const double height = clamp_line_height(median > 0.0 ? median : token.rect.height, 12.0, 40.0);
  std::vector<ScreenRect> rects;
  for (LineRef line : paragraph) rects.push_back(line.get().rect);
  ParagraphText text = paragraph_text(paragraph);

  OcrPointerText result{token.text, token.rect, token.line,      token.text,
                        text.text,  height,     union_of(rects), CutEdges{}};

  const auto placement =
      std::find_if(text.placements.begin(), text.placements.end(),
                   [&](const LinePlacement& p) { return &p.line.get() == &own; });
  // A line with nothing but white space or frame marks gets no placement. This return and the next
  // still hand back the paragraph text, with no cut edges.
  if (placement == text.placements.end()) return result;
  const std::string_view line_text = chars::slice(text.text, placement->start, placement->end);
  const auto word = word_position(token, own, line_text);
  if (!word) return result;

  core::Span span = sentence_around(text.text, placement->start + *word);
  // Both rectangles are needed, and a NaN or infinite side would make the edge comparisons
  // meaningless. Otherwise the sentence is not narrowed and the cut stays empty.
  const bool measurable = capture && bounds && is_finite(*capture) && is_finite(*bounds);
  if (measurable) {
    const auto own_index = static_cast<std::size_t>(placement - text.placements.begin());
    // Must come before the text is sliced and the edges are tested. A span shortened here no
    // longer reaches the paragraph's start or end, so cut_edges_of does not also report the top or
    // bottom for it.
    span = within_uncut_lines(span, text.placements, own_index, *capture, *bounds, height);
  }
  const std::string_view sentence = text::trim(chars::slice(text.text, span.start, span.end));
  result.sentence = sentence.empty() ? token.text : std::string(sentence);

  std::vector<LineRef> sentence_lines;
  for (const LinePlacement& p : text.placements) {
    // Both ranges are half open, so a line that only touches the end of the sentence is not
    // counted.
    if (p.start < span.end && span.start < p.end) sentence_lines.push_back(p.line);
  }
  if (sentence_lines.empty()) sentence_lines.push_back(own);

  if (measurable) {
    result.cut = cut_edges_of(
        {*capture, *bounds, height, sentence, span, text.text.size(), paragraph, sentence_lines});
  }
  return result;
}

}  // namespace quarn::ocr
