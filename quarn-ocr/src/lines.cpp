/*
 * Turns recognised words into text lines in reading order, each with its joined text and the
 * tokens used for hit tests. A line's words are trimmed, put right to left if its letters call for
 * it, and joined into text; only then are tokens re-segmented, so the token cuts need not match
 * the spaces in the text. Building a set of lines and merging two sets both end in the same sort
 * and renumbering, which sets the line indices that tokens carry.
 */
#include "quarn/ocr/lines.hpp"

#include <algorithm>

#include "chars.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/segment.hpp"

namespace quarn::ocr {
namespace {

// A character of the scripts written without spaces: two pieces meeting in
// such characters join directly.
bool is_no_space_char(char32_t c) {
  std::string piece;  // short enough to stay in the string's own buffer
  text::append_utf8(piece, c);
  // The character stands on both sides of the rule that joined_text also uses, so both agree on
  // where a space belongs.
  return !core::needs_joining_space(piece, piece);
}

bool is_no_space_token(const OcrToken& token) {
  // Without this an empty token would pass, as it has no character to fail the test.
  if (token.text.empty()) return false;
  bool all = true;
  text::for_each_scalar(
      token.text, [&](char32_t c, std::size_t, std::size_t) { all = all && is_no_space_char(c); });
  return all;
}

bool is_dash(char32_t c) {
  return c >= 0x2013 && c <= 0x2015;
}

// Whether a dash joins two words inside the token: an en or em dash, a
// horizontal bar or a doubled hyphen with an alphanumeric character on both
// sides. A single hyphen keeps a hyphenated word whole.
bool has_dash_split(std::string_view token_text) {
  std::u32string chars;
  text::for_each_scalar(token_text, [&](char32_t c, std::size_t, std::size_t) { chars += c; });
  for (std::size_t i = 0; i < chars.size(); ++i) {
    const bool split_point =
        is_dash(chars[i]) || (chars[i] == U'-' && i + 1 < chars.size() && chars[i + 1] == U'-');
    if (!split_point || i == 0 || !chars::is_alphanumeric(chars[i - 1])) continue;
    // Skips the whole run of dashes: in "a--b" the scan goes from index 1 to the "b" at 3 and
    // finds a split, while "a--" runs off the end and has none.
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
    if (!letter) continue;
    // One left-to-right word keeps the whole line in its given order; tokens without letters, such
    // as "2024", have no say.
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
    const bool no_space = is_no_space_token(tokens[start]);
    // Extends the run while tokens are of the same kind, so no re-segmented word spans both spaced
    // and unspaced script.
    std::size_t end = start + 1;
    while (end < tokens.size() && is_no_space_token(tokens[end]) == no_space) ++end;
    const std::span<const OcrToken> run(tokens.data() + start, end - start);
    const auto singles = std::count_if(run.begin(), run.end(), [](const OcrToken& token) {
      return text::count_scalars(token.text) == 1;
    });
    // Singles must be a strict majority: three of four tokens pass (6 > 4), two of four do not (4
    // > 4) and keep their own cuts.
    if (no_space && run.size() >= 2 && 2 * static_cast<std::size_t>(singles) > run.size()) {
      append_all(out, resegment_tokens(run));
    } else {
      for (const OcrToken& token : run) {
        if (has_dash_split(token.text)) {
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

// Reading order (top, then left) and the indices that go with it.
void order_and_number(std::vector<OcrTextLine>& lines) {
  // Being stable, the sort leaves lines that compare equal in input order, which in a merge puts
  // the first set's before the second's.
  std::stable_sort(lines.begin(), lines.end(), [](const OcrTextLine& a, const OcrTextLine& b) {
    return top_then_left(a.rect, b.rect);
  });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    lines[i].index = i;
    for (OcrToken& token : lines[i].tokens) token.line = i;
  }
}

}  // namespace

std::optional<OcrTextLine> next_text_line(std::vector<OcrWord> words) {
  std::vector<OcrToken> tokens;
  tokens.reserve(words.size());
  for (OcrWord& word : words) {
    const std::string_view trimmed = text::trim(word.text);
    if (trimmed.empty()) continue;
    // The line number 0 is a placeholder until order_and_number sets it.
    tokens.push_back(OcrToken{std::string(trimmed), word.rect, 0});
  }
  if (tokens.empty()) return std::nullopt;
  if (tokens.size() >= 2 && reads_right_to_left(tokens)) {
    // The rightmost centre comes first, so the joined text follows reading order.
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
  line.tokens = hit_test_tokens(tokens);
  return line;
}

std::vector<OcrTextLine> reassemble_lines(std::vector<std::vector<OcrWord>> lines) {
  std::vector<OcrTextLine> out;
  out.reserve(lines.size());
  for (auto& words : lines) {
    // Lines with no text left after trimming are dropped before numbering, so the indices have no
    // gaps.
    if (auto line = next_text_line(std::move(words))) out.push_back(std::move(*line));
  }
  order_and_number(out);
  return out;
}

std::vector<OcrTextLine> merge_lines(std::vector<OcrTextLine> lines,
                                     std::vector<OcrTextLine> more) {
  lines.insert(lines.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  order_and_number(lines);
  return lines;
}

// Joins the run's text without spaces, gives each character a box, and lets the word segmenter cut
// the result afresh. Each new token's rectangle is the union of the boxes of the characters that
// start inside its span.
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
    // The token's width is shared equally among its characters: 30 wide with three characters
    // gives boxes 10 wide at x, x + 10 and x + 20.
    const double share = token.rect.width / count;
    std::size_t i = 0;
    text::for_each_scalar(token.text, [&](char32_t, std::size_t offset, std::size_t) {
      const ScreenRect box{token.rect.x + static_cast<double>(i) * share, token.rect.y, share,
                           token.rect.height};
      // Offsets are bytes into the joined text, so the token's text may be appended only after its
      // boxes are made. They rise steadily, which the binary search below relies on: two
      // three-byte characters in separate tokens get 0 and 3.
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
    // Every new token takes the first token's line, so a run should come from a single line.
    out.push_back(OcrToken{std::string(chars::slice(joined, span.start, span.end)),
                           union_of(collected), run.front().line});
  }
  return out;
}

}  // namespace quarn::ocr
