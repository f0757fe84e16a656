/*
 * Turns recognised words and their rectangles into text lines in reading order, groups lines into
 * paragraphs, and works out the word and sentence under a pointer. reassemble_lines must run
 * first: it sorts the lines and stamps each token with its line's index, which
 * pointer_word_and_sentence later uses to find the line again. paragraph_text records which byte
 * range each line fills, so a sentence found in the joined text can be traced back to rectangles.
 * Those rectangles decide which edges of the capture cut the text, and expand_capture turns the
 * cut edges into a larger rectangle to read next. Paragraphs hold references to the caller's
 * lines, which must therefore outlive them.
 */
#include "quarn/ocr/reassemble.hpp"

#include <algorithm>
#include <cmath>

#include "chars.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/segment.hpp"

namespace quarn::ocr {
namespace {

// ---- Lines ----------------------------------------------------------------

// A character of the scripts written without spaces: two pieces meeting in
// such characters join directly.
bool is_no_space_char(char32_t c) {
  std::string piece;  // short enough to stay in the string's own buffer
  text::append_utf8(piece, c);
  // Pairing the character with itself puts the question to the same joining rule that joined_text
  // and paragraph_text apply, so the two cannot disagree.
  return !core::needs_joining_space(piece, piece);
}

bool is_no_space_token(const OcrToken& token) {
  // Without this an empty token would pass, because `all` starts out true and no character would
  // clear it.
  if (token.text.empty()) return false;
  bool all = true;
  text::for_each_scalar(
      token.text, [&](char32_t c, std::size_t, std::size_t) { all = all && is_no_space_char(c); });
  return all;
}

// Covers U+2013 to U+2015 only. The ASCII hyphen is left out, so has_dash_split tests for it
// separately.
bool is_dash(char32_t c) {
  return c >= 0x2013 && c <= 0x2015;
}

// Whether a dash joins two words inside the token: an en or em dash, a
// horizontal bar or a doubled hyphen with an alphanumeric character on both
// sides. A single hyphen keeps a hyphenated word whole.
bool has_dash_split(std::string_view token_text) {
  // Decoded to whole characters first, so that the neighbours of a dash can be reached by index
  // rather than by byte.
  std::u32string chars;
  text::for_each_scalar(token_text, [&](char32_t c, std::size_t, std::size_t) { chars += c; });
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const bool split_point =
        is_dash(chars[i]) || (chars[i] == U'-' && i + 1 < chars.size() && chars[i + 1] == U'-');
    // Within a run of dashes only the first has an alphanumeric character before it, so each run
    // is judged once, from its start.
    if (!split_point || i == 0 || !chars::is_alphanumeric(chars[i - 1])) continue;
    // Skips the whole run to reach the character after it. In "a--b" the run starts at 1 and next
    // stops at 3, on "b", giving true; in "a--" next reaches the end and there is no split.
    std::size_t next = i;
    while (next < chars.size() && (chars[next] == U'-' || is_dash(chars[next]))) ++next;
    if (next < chars.size() && chars::is_alphanumeric(chars[next])) return true;
  }
  return false;
}

// A line reads right to left when every token that holds a letter starts
// (letter-wise) with a right-to-left letter, and at least one does.
bool reads_right_to_left(const std::vector<OcrToken>& tokens) {
  bool any = false;
  for (const OcrToken& token : tokens) {
    const auto letter = chars::first_letter(token.text);
    // Numbers and punctuation have no say in the direction. A line made only of them leaves `any`
    // false and so keeps its left-to-right order.
    if (!letter) continue;
    if (!chars::is_rtl_letter(*letter)) return false;
    any = true;
  }
  return any;
}

std::string joined_text(const std::vector<OcrToken>& tokens) {
  std::string text;
  for (const OcrToken& token : tokens) {
    if (core::needs_joining_space(text, token.text)) text += ' ';
    text += token.text;
  }
  return text;
}

void append_all(std::vector<OcrToken>& out, std::vector<OcrToken> more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Hit-test tokens: runs of mostly single CJK or kana characters and
// dash-joined words are re-segmented into words.
std::vector<OcrToken> hit_test_tokens(const std::vector<OcrToken>& tokens) {
  std::vector<OcrToken> out;
  std::size_t start = 0;
  while (start < tokens.size()) {
    // Each run is the longest stretch of tokens that agree on this property, so spaced words are
    // never merged with unspaced characters.
    const bool no_space = is_no_space_token(tokens[start]);
    std::size_t end = start + 1;
    while (end < tokens.size() && is_no_space_token(tokens[end]) == no_space) ++end;
    const std::span<const OcrToken> run(tokens.data() + start, end - start);
    const auto singles = std::count_if(run.begin(), run.end(), [](const OcrToken& token) {
      return text::count_scalars(token.text) == 1;
    });
    // Single characters must be a strict majority. Three singles in a run of four pass (6 > 4),
    // while two in four do not (4 > 4 fails) and the tokens stay as they were recognised.
    if (no_space && run.size() >= 2 && 2 * static_cast<std::size_t>(singles) > run.size()) {
      append_all(out, resegment_tokens(run));
    } else {
      for (const OcrToken& token : run) {
        if (has_dash_split(token.text)) {
          // Passed on alone, so the words around it keep their own boundaries and rectangles.
          append_all(out, resegment_tokens(std::span<const OcrToken>(&token, 1)));
        } else {
          out.push_back(token);
        }
      }
    }
    start = end;
  }
  return out;
}

// The left edge matters only when the tops tie. Comparing through total_order_less rather than `<`
// keeps the order consistent even for NaN, which the sorts need.
bool top_then_left(const ScreenRect& a, const ScreenRect& b) {
  if (total_order_less(a.top(), b.top())) return true;
  if (total_order_less(b.top(), a.top())) return false;
  return total_order_less(a.left(), b.left());
}

// ---- Paragraphs -----------------------------------------------------------

using Row = std::vector<LineRef>;

// Expects lines sorted by top, since only the last row is ever considered for the next line.
std::vector<Row> rows_of(std::vector<LineRef> sorted) {
  std::vector<Row> rows;
  for (LineRef line : sorted) {
    if (!rows.empty()) {
      const ScreenRect& first = rows.back().front().get().rect;
      const ScreenRect& rect = line.get().rect;
      // Measured against the row's first line, not the latest one, so a staircase of slightly
      // lower lines cannot drift into one row. With a first line at top 100 and height 20, a line
      // of height 18 joins at top 109 (9 <= 9) but starts a new row at 110.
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
  // A tie stays left to right: one right-to-left line out of two gives 2 > 2, which fails.
  if (2 * static_cast<std::size_t>(rtl) > row.size()) {
    // The arguments are swapped to sort by descending right edge, so the rightmost line comes
    // first.
    std::stable_sort(row.begin(), row.end(), [](LineRef a, LineRef b) {
      return total_order_less(b.get().rect.right(), a.get().rect.right());
    });
  } else {
    std::stable_sort(row.begin(), row.end(), [](LineRef a, LineRef b) {
      return total_order_less(a.get().rect.left(), b.get().rect.left());
    });
  }
}

// ---- The word under the pointer ------------------------------------------

bool contains(const ScreenRect& rect, double x, double y) {
  // Left and top edges count as inside, right and bottom do not, so a point on the border shared
  // by two adjoining rectangles belongs to just one of them.
  return rect.left() <= x && x < rect.right() && rect.top() <= y && y < rect.bottom();
}

// Each axis contributes only when the point lies outside the rectangle on that axis, so a point
// inside has distance 0. A point 4 to the right of the rectangle and 3 above it is 5 away.
double distance_to(const ScreenRect& rect, double x, double y) {
  const double dx = std::fmax(std::fmax(rect.left() - x, 0.0), x - rect.right());
  const double dy = std::fmax(std::fmax(rect.top() - y, 0.0), y - rect.bottom());
  return std::sqrt(dx * dx + dy * dy);
}

// Shared area divided by the area of the union, from 0 for no overlap to 1 for identical
// rectangles. Two 10 by 10 squares shifted by 5 share 50 of 150, about 0.33.
double overlap_ratio(const ScreenRect& a, const ScreenRect& b) {
  const auto common = intersect(a, b);
  // Written as negated comparisons so that a NaN size also ends up as no overlap.
  if (!common || !(common->width > 0.0) || !(common->height > 0.0)) return 0.0;
  const double shared = common->width * common->height;
  const double denominator = a.width * a.height + b.width * b.height - shared;
  if (!(denominator > 0.0)) return 0.0;
  return shared / denominator;
}

// The overlap must reach half the narrower width: 0..100 and 80..120 share 20 of 40 and pass. The
// separate test for a positive overlap keeps out rectangles of zero width, for which half the
// width would be 0.
bool overlaps_horizontally(const ScreenRect& a, const ScreenRect& b) {
  const double overlap = std::fmin(a.right(), b.right()) - std::fmax(a.left(), b.left());
  return overlap > 0.0 && overlap >= 0.5 * std::fmin(a.width, b.width);
}

// fmax and fmin ignore a NaN operand, so a NaN height comes out as `low`.
double clamp_line_height(double height, double low, double high) {
  return std::fmin(std::fmax(height, low), high);
}

// Clamps both offsets, because substr throws when the start lies past the end of the text. Offsets
// out of range give a shorter or empty view, which still points into `text`.
std::string_view slice(std::string_view text, std::size_t start, std::size_t end) {
  start = std::min(start, text.size());
  end = std::clamp(end, start, text.size());
  return text.substr(start, end - start);
}

// Byte offset of the token's word in its line's text, or nothing.
std::optional<std::size_t> word_position(const OcrToken& token, const OcrTextLine& own,
                                         std::string_view line_text) {
  // Counts the equal words before this token in its line, to pick the right occurrence. In "the
  // cat the dog" the second "the" has k = 1 and resolves to offset 8 instead of 0.
  std::size_t k = 0;
  const auto found = std::find(own.tokens.begin(), own.tokens.end(), token);
  if (found != own.tokens.end()) {
    k = static_cast<std::size_t>(std::count_if(
        own.tokens.begin(), found, [&](const OcrToken& t) { return t.text == token.text; }));
  }
  std::vector<std::size_t> starts;
  for (const core::Span& span : core::word_spans(line_text)) {
    if (slice(line_text, span.start, span.end) == token.text) starts.push_back(span.start);
  }
  // The index is capped because segmenting the line's text can yield fewer matching words than
  // there are matching tokens.
  if (!starts.empty()) return starts[std::min(k, starts.size() - 1)];
  // Reached when no single word of the line equals the token, for instance when the token spans
  // several words. A plain search then takes the first occurrence.
  const std::size_t first = line_text.find(token.text);
  if (first == std::string_view::npos) return std::nullopt;
  return first;
}

// Without any sentence the whole paragraph is returned, and a position that no span covers falls
// to the last sentence, so there is always a span to show.
core::Span sentence_around(std::string_view paragraph, std::size_t position) {
  const auto spans = core::sentence_spans(paragraph);
  if (spans.empty()) return {0, paragraph.size()};
  for (const core::Span& span : spans) {
    if (span.start <= position && position < span.end) return span;
  }
  return spans.back();
}

// Holds views and spans rather than copies, so it is valid only while the caller's paragraph text
// and line vectors live.
struct CutInputs {
  ScreenRect capture;
  ScreenRect bounds;
  double line_height;
  std::string_view sentence;  // trimmed
  // Byte range of the sentence in the paragraph's text before trimming, which lets it be compared
  // with 0 and paragraph_size.
  core::Span span;
  std::size_t paragraph_size;
  // Must hold at least one line, because cut_edges_of reads the first one unconditionally.
  std::span<const LineRef> paragraph;
  std::span<const LineRef> sentence_lines;
};

CutEdges cut_edges_of(const CutInputs& in) {
  const ScreenRect& a = in.capture;
  const ScreenRect& b = in.bounds;
  const double h = in.line_height;
  // How near the side edge a line must come to count as touching it; a line height of 20 gives 15.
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
  // An edge counts as cut only if the bounds reach more than 2.0 beyond the capture there, as
  // otherwise there is nothing further to read. With the capture's right edge at 500 and a margin
  // of 15, a sentence line ending at 485 or later marks it.
  if (b.right() - a.right() > 2.0 &&
      any_sentence_line([&](const ScreenRect& r) { return r.right() >= a.right() - margin; })) {
    cut.add(CutEdges::kRight);
  }
  if (a.left() - b.left() > 2.0 &&
      any_sentence_line([&](const ScreenRect& r) { return r.left() <= a.left() + margin; })) {
    cut.add(CutEdges::kLeft);
  }
  // The text may go on below only if the sentence is unfinished, is the last of the paragraph, and
  // the paragraph comes within 1.25 line heights of the bottom edge.
  if (b.bottom() - a.bottom() > 2.0 && !core::ends_sentence(in.sentence) &&
      in.span.end == in.paragraph_size && lowest_bottom >= a.bottom() - 1.25 * h) {
    cut.add(CutEdges::kBottom);
  }
  // Only the paragraph's first sentence can have its beginning above the capture. A lowercase
  // start suggests a missing beginning by itself, even when the text lies well below the top edge.
  if (in.span.start == 0 && a.top() - b.top() > 2.0) {
    const auto first = chars::first_alphanumeric(in.sentence);
    const bool starts_lowercase = first && chars::is_lowercase_letter(*first);
    if (highest_top <= a.top() + 1.25 * h || starts_lowercase) cut.add(CutEdges::kTop);
  }
  return cut;
}

// The last step repeats for later indexes, and an empty list means no growth.
double step_at(const std::vector<double>& steps, std::size_t index) {
  if (steps.empty()) return 0.0;
  return steps[std::min(index, steps.size() - 1)];
}

// Edges may differ by up to 2.0 and the rectangles still count as the same.
bool moved(const ScreenRect& a, const ScreenRect& b) {
  return std::abs(a.left() - b.left()) > 2.0 || std::abs(a.right() - b.right()) > 2.0 ||
         std::abs(a.top() - b.top()) > 2.0 || std::abs(a.bottom() - b.bottom()) > 2.0;
}

}  // namespace

// ---- Lines ----------------------------------------------------------------

std::optional<OcrTextLine> next_text_line(std::vector<OcrWord> words) {
  // Blank words are dropped here, and a line with none left yields nothing rather than an empty
  // line.
  std::vector<OcrToken> tokens;
  tokens.reserve(words.size());
  for (OcrWord& word : words) {
    const std::string_view trimmed = text::trim(word.text);
    if (trimmed.empty()) continue;
    // The line number 0 is a placeholder; reassemble_lines sets the real one once the lines are
    // sorted.
    tokens.push_back(OcrToken{std::string(trimmed), word.rect, 0});
  }
  if (tokens.empty()) return std::nullopt;
  // Has to happen before the text is joined, since joined_text follows the token order. Lines in
  // other directions keep the order in which the words came in.
  if (tokens.size() >= 2 && reads_right_to_left(tokens)) {
    std::stable_sort(tokens.begin(), tokens.end(), [](const OcrToken& a, const OcrToken& b) {
      return total_order_less(b.rect.centre_x(), a.rect.centre_x());
    });
  }
  std::vector<ScreenRect> rects;
  rects.reserve(tokens.size());
  for (const OcrToken& token : tokens) rects.push_back(token.rect);

  OcrTextLine line;
  line.rect = union_of(rects);
  line.text = joined_text(tokens);
  // The text comes from the recognised tokens and only the stored tokens are re-segmented, so the
  // two may divide the line differently. That is why word_position looks words up by text and not
  // by token index.
  line.tokens = hit_test_tokens(tokens);
  return line;
}

std::vector<OcrTextLine> reassemble_lines(std::vector<std::vector<OcrWord>> lines) {
  std::vector<OcrTextLine> out;
  out.reserve(lines.size());
  for (auto& words : lines) {
    if (auto line = next_text_line(std::move(words))) out.push_back(std::move(*line));
  }
  std::stable_sort(out.begin(), out.end(), [](const OcrTextLine& a, const OcrTextLine& b) {
    return top_then_left(a.rect, b.rect);
  });
  // Indexes are given out after blank lines are gone and the sort is done, so that every token's
  // line equals its line's position in the result.
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i].index = i;
    for (OcrToken& token : out[i].tokens) token.line = i;
  }
  return out;
}

std::vector<OcrToken> resegment_tokens(std::span<const OcrToken> run) {
  if (run.empty()) return {};
  struct CharBox {
    std::size_t offset;
    ScreenRect rect;
  };
  std::string joined;
  std::vector<CharBox> boxes;
  for (const OcrToken& token : run) {
    const double count = static_cast<double>(text::count_scalars(token.text));
    const double share = token.rect.width / count;
    std::size_t i = 0;
    text::for_each_scalar(token.text, [&](char32_t, std::size_t offset, std::size_t) {
      const ScreenRect box{token.rect.x + static_cast<double>(i) * share, token.rect.y, share,
                           token.rect.height};
      // Offsets are in bytes of the joined text, matching the word spans, and they ascend as
      // characters are appended, which the binary search below relies on.
      boxes.push_back({joined.size() + offset, box});
      ++i;
    });
    joined += token.text;
  }
  std::vector<OcrToken> out;
  std::vector<ScreenRect> collected;
  for (const core::Span& span : core::word_spans(joined)) {
    auto first = std::lower_bound(boxes.begin(), boxes.end(), span.start,
                                  [](const CharBox& box, std::size_t o) { return box.offset < o; });
    collected.clear();
    for (auto box = first; box != boxes.end() && box->offset < span.end; ++box) {
      collected.push_back(box->rect);
    }
    if (collected.empty()) continue;
    // Every new token takes the line of the run's first token, so a run must not mix tokens of
    // different lines.
    out.push_back(OcrToken{std::string(slice(joined, span.start, span.end)), union_of(collected),
                           run.front().line});
  }
  return out;
}

// ---- Paragraphs -----------------------------------------------------------

double median_line_height(std::span<const LineRef> lines) {
  if (lines.empty()) return 0.0;
  std::vector<double> heights;
  heights.reserve(lines.size());
  for (LineRef line : lines) heights.push_back(line.get().rect.height);
  std::sort(heights.begin(), heights.end(), total_order_less);
  // With an even count this is the upper of the two middle values: heights 10, 12, 14 and 30 give
  // 14. Being a real height from the list, it is little affected by one oversized heading.
  return heights[heights.size() / 2];
}

std::vector<std::vector<LineRef>> group_paragraphs(std::span<const LineRef> lines) {
  std::vector<LineRef> sorted(lines.begin(), lines.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](LineRef a, LineRef b) { return top_then_left(a.get().rect, b.get().rect); });
  std::vector<Row> rows = rows_of(std::move(sorted));
  // Comes after the rows are formed, because rows_of depends on the order by top, which this step
  // replaces within each row.
  for (Row& row : rows) order_row(row);

  const double typical = median_line_height(lines);
  std::vector<std::vector<LineRef>> paragraphs;
  double lowest_bottom = 0.0;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double row_top = rows[r].front().get().rect.top();
    double row_bottom = rows[r].front().get().rect.bottom();
    for (LineRef line : rows[r]) {
      row_top = std::fmin(row_top, line.get().rect.top());
      row_bottom = std::fmax(row_bottom, line.get().rect.bottom());
    }
    // A gap of 1.5 typical heights or more starts a new paragraph. With a typical height of 20 and
    // the lowest bottom at 100, a row at top 129 continues the paragraph and one at 130 opens
    // another. The first row always opens one, so back() below is valid.
    if (r == 0 || !(row_top - lowest_bottom < 1.5 * typical)) paragraphs.emplace_back();
    paragraphs.back().insert(paragraphs.back().end(), rows[r].begin(), rows[r].end());
    // Keeps the lowest bottom seen so far, so a tall line that reaches past later, shorter rows
    // still counts when the next gap is measured.
    lowest_bottom = r == 0 ? row_bottom : std::fmax(lowest_bottom, row_bottom);
  }
  return paragraphs;
}

ParagraphText paragraph_text(std::span<const LineRef> paragraph) {
  ParagraphText out;
  for (LineRef line : paragraph) {
    const std::string_view trimmed = text::trim(line.get().text);
    if (trimmed.empty()) continue;
    if (!out.text.empty()) {
      // A hyphen at the end of a line is taken as word division: "exam-" and "ple" become
      // "example". The earlier line's range shrinks with it, from 0..5 to 0..4, so that it does
      // not overlap the next one, which starts at 4.
      if (out.text.back() == '-') {
        out.text.pop_back();
        out.placements.back().end -= 1;
      } else if (core::needs_joining_space(out.text, trimmed)) {
        out.text += ' ';
      }
    }
    const std::size_t start = out.text.size();
    out.text += trimmed;
    // Ranges are half-open and leave out the joining space. Blank lines get no placement, so
    // callers must be ready not to find one.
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

// ---- The word under the pointer ------------------------------------------

const OcrToken* token_at(double x, double y, std::span<const OcrTextLine> lines) {
  // An exact hit wins over any nearby token, and where tokens overlap the first in line order is
  // taken. The result points into `lines`, or is null.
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
      // The reach grows with the token: a word 20 high is still found from up to 20 away. On equal
      // distances the earlier token stays.
      if (distance > token.rect.height) continue;
      if (nearest == nullptr || distance < nearest_distance) {
        nearest = &token;
        nearest_distance = distance;
      }
    }
  }
  return nearest;
}

// Finds a token from an earlier reading again in new lines. A token at the point is accepted only
// with the same text; failing that, the one overlapping the old rectangle best wins, whatever its
// text, provided the ratio is at least 0.5. Both readings must use the same coordinates.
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

OcrPointerText pointer_word_and_sentence(const OcrToken& token, std::span<const OcrTextLine> lines,
                                         const std::optional<ScreenRect>& capture,
                                         const std::optional<ScreenRect>& bounds) {
  // Matches the stored index rather than the position in the span, so `lines` may be a subset of
  // the reassembled lines.
  const auto own_it = std::find_if(lines.begin(), lines.end(), [&](const OcrTextLine& line) {
    return line.index == token.line;
  });
  // Without its line the token stands in for sentence and paragraph too, and no edge is reported
  // as cut.
  if (own_it == lines.end()) {
    return {token.text, token.rect,        token.line, token.text,
            token.text, token.rect.height, token.rect, CutEdges{}};
  }
  const OcrTextLine& own = *own_it;

  std::vector<LineRef> column;
  // Limits the paragraph to lines lying over or under this one, so that text from a neighbouring
  // column is not read into the sentence.
  for (const OcrTextLine& line : lines) {
    if (&line == &own || overlaps_horizontally(line.rect, own.rect)) column.push_back(line);
  }
  std::vector<LineRef> paragraph = {own};
  for (auto& candidate : group_paragraphs(column)) {
    // Compared by address, not by value, as two lines may hold equal text.
    const bool holds_own = std::any_of(candidate.begin(), candidate.end(),
                                       [&](LineRef line) { return &line.get() == &own; });
    if (holds_own) {
      paragraph = std::move(candidate);
      break;
    }
  }

  const double median = median_line_height(paragraph);
  // The token's own height serves when the median is not positive. The clamp keeps later margins
  // usable: a median of 8 counts as 12, one of 90 as 40.
  const double height = clamp_line_height(median > 0.0 ? median : token.rect.height, 12.0, 40.0);
  std::vector<ScreenRect> rects;
  for (LineRef line : paragraph) rects.push_back(line.get().rect);
  ParagraphText text = paragraph_text(paragraph);

  OcrPointerText result{token.text, token.rect, token.line,      token.text,
                        text.text,  height,     union_of(rects), CutEdges{}};

  const auto placement =
      std::find_if(text.placements.begin(), text.placements.end(),
                   [&](const LinePlacement& p) { return &p.line.get() == &own; });
  if (placement == text.placements.end()) return result;
  const std::string_view line_text = slice(text.text, placement->start, placement->end);
  // Searches only this line's part of the paragraph, so the same word in an earlier line cannot be
  // picked; the line's start is added afterwards to get a paragraph offset.
  const auto word = word_position(token, own, line_text);
  if (!word) return result;

  const core::Span span = sentence_around(text.text, placement->start + *word);
  const std::string_view sentence = text::trim(slice(text.text, span.start, span.end));
  result.sentence = sentence.empty() ? token.text : std::string(sentence);

  std::vector<LineRef> sentence_lines;
  for (const LinePlacement& p : text.placements) {
    // Keeps lines whose half-open range meets the sentence's; a line that merely ends where the
    // sentence starts is left out.
    if (p.start < span.end && span.start < p.end) sentence_lines.push_back(p.line);
  }
  if (sentence_lines.empty()) sentence_lines.push_back(own);

  if (capture && bounds && is_finite(*capture) && is_finite(*bounds)) {
    result.cut = cut_edges_of(
        {*capture, *bounds, height, sentence, span, text.text.size(), paragraph, sentence_lines});
  }
  return result;
}

// ---- Widening -------------------------------------------------------------

std::optional<ScreenRect> expand_capture(const ScreenRect& capture, CutEdges cut,
                                         double line_height, double pointer_x, double pointer_y,
                                         const ScreenRect& bounds, std::size_t pass,
                                         const ExpansionPolicy& policy) {
  // Nothing is returned whenever another capture would gain nothing: no cut edge, unusable
  // rectangles, or a result that barely differs from the present one.
  if (cut.empty() || !is_finite(capture) || !is_finite(bounds)) return std::nullopt;
  // Passes 0 and 1 both use the first step, pass 2 the second, and so on.
  const std::size_t step = pass == 0 ? 0 : pass - 1;
  const double horizontal = step_at(policy.horizontal_steps, step);
  // Vertical steps are multiples of the clamped line height, whereas horizontal steps are plain
  // distances. A height of 20 within the clamp and a step of 3 add 60.
  const double vertical =
      clamp_line_height(line_height, policy.line_height_clamp.low, policy.line_height_clamp.high) *
      step_at(policy.vertical_steps, step);

  ScreenRect widened = capture;
  if (cut.has(CutEdges::kLeft)) {
    // Moving the origin and growing the size by the same amount keeps the opposite edge in place.
    widened.x -= horizontal;
    widened.width += horizontal;
  }
  if (cut.has(CutEdges::kRight)) widened.width += horizontal;
  if (cut.has(CutEdges::kTop)) {
    widened.y -= vertical;
    widened.height += vertical;
  }
  if (cut.has(CutEdges::kBottom)) widened.height += vertical;

  const auto inside = intersect(widened, bounds);
  if (!inside || !(inside->width > 0.0) || !(inside->height > 0.0)) return std::nullopt;
  // The present size is passed as a lower limit, so that capping the area does not take back what
  // was already captured in either dimension.
  const ScreenRect next = limit_capture_area(*inside, policy.max_area, pointer_x, pointer_y,
                                             capture.width, capture.height, bounds);
  if (!moved(next, capture)) return std::nullopt;
  return next;
}

// Cuts the height first and the width only if the area is still too large. Neither goes below its
// size before widening, so the result can exceed max_area.
ScreenRect limit_capture_area(ScreenRect rect, double max_area, double pointer_x, double pointer_y,
                              double width_before, double height_before, const ScreenRect& bounds) {
  if (rect.width * rect.height <= max_area) return rect;
  // For 1000 by 800 with a limit of 400000 and an earlier height of 300, the target is max(300,
  // 400) = 400. The divisor is at least 1.0, which avoids dividing by a width near zero.
  const double target_height =
      std::fmax(std::fmin(height_before, rect.height), max_area / std::fmax(rect.width, 1.0));
  if (rect.height > target_height) {
    // Centres the band on the pointer, then shifts it to stay within the bounds. With the pointer
    // at 50, a target of 400 and bounds starting at 0, the top moves from -150 to 0. If the bounds
    // are shorter than the band, it starts at their top.
    const double top = std::fmin(std::fmax(pointer_y - 0.5 * target_height, bounds.top()),
                                 std::fmax(bounds.top(), bounds.bottom() - target_height));
    const ScreenRect band{rect.x, top, rect.width, target_height};
    rect = intersect(band, bounds).value_or(band);
  }
  if (rect.width * rect.height > max_area) {
    const double target_width =
        std::fmax(std::fmin(width_before, rect.width), max_area / std::fmax(rect.height, 1.0));
    if (rect.width > target_width) {
      const double left = std::fmin(std::fmax(pointer_x - 0.5 * target_width, bounds.left()),
                                    std::fmax(bounds.left(), bounds.right() - target_width));
      const ScreenRect band{left, rect.y, target_width, rect.height};
      rect = intersect(band, bounds).value_or(band);
    }
  }
  return rect;
}

std::string mark_cut_text(std::string_view text, CutEdges cut) {
  if (text.empty() || cut.empty()) return std::string(text);
  std::string marked;
  // Left and top share one leading ellipsis, as right and bottom share one trailing one, so text
  // cut on both edges of a pair is not marked twice.
  if (cut.has(CutEdges::kLeft) || cut.has(CutEdges::kTop)) marked += "\u2026";
  marked += text;
  if (cut.has(CutEdges::kRight) || cut.has(CutEdges::kBottom)) marked += "\u2026";
  return marked;
}

}  // namespace quarn::ocr
