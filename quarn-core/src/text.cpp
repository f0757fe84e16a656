#include "quarn/core/text.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "icu_segmenters.hpp"
#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"
#include "whole_text_window.hpp"

namespace quarn::core {
namespace {

icu::UnicodeString to_unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
}

// Two or more spaces or tabs in a row; compiled once and shared (an ICU
// pattern is immutable; each use takes its own matcher).
const icu::RegexPattern& space_run_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError error;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString(u"[ \\t]{2,}"), error, status));
    if (U_FAILURE(status) || !compiled) {
      std::fprintf(stderr, "static regex\n");
      std::abort();
    }
    return compiled;
  }();
  return *pattern;
}

bool has_space_run(std::string_view text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    const bool blank = text[i] == ' ' || text[i] == '\t';
    const bool before = text[i - 1] == ' ' || text[i - 1] == '\t';
    if (blank && before) return true;
  }
  return false;
}

std::string collapse_space_runs(std::string text) {
  // The common case has no run to collapse and needs no UTF-16 round trip.
  if (!has_space_run(text)) return text;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString input = to_unicode(text);  // the matcher keeps a reference to it
  std::unique_ptr<icu::RegexMatcher> matcher(space_run_pattern().matcher(input, status));
  if (U_FAILURE(status) || !matcher) return text;
  const icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(u" "), status);
  if (U_FAILURE(status)) return text;
  std::string out;
  replaced.toUTF8String(out);
  return out;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t hit = text.find(separator); hit != std::string_view::npos;
       hit = text.find(separator, start)) {
    parts.push_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string_view trim_spaces_and_tabs(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// Line ends in one pass: carriage returns among the blanks before a line
// feed go (Windows line ends, and the "\r\r\n" that one replacement would
// leave as "\r\n"),
// and a hyphen ending a line (blanks after it allowed) joins the word with
// the next line. Nothing this leaves can form another such line end, so a
// second clean-up finds none.
std::string join_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\n') {
      out.push_back(c);
      continue;
    }
    // The blanks and carriage returns that end the line: the returns go.
    std::size_t run = out.size();
    while (run > 0 && (out[run - 1] == ' ' || out[run - 1] == '\t' || out[run - 1] == '\r')) {
      --run;
    }
    out.erase(std::remove(out.begin() + static_cast<std::ptrdiff_t>(run), out.end(), '\r'),
              out.end());
    std::size_t end = out.size();
    while (end > 0 && (out[end - 1] == ' ' || out[end - 1] == '\t')) --end;
    if (end > 0 && out[end - 1] == '-') {
      out.resize(end - 1);
    } else {
      out.push_back('\n');
    }
  }
  return out;
}

// One paragraph's lines joined with single spaces; lines of nothing but
// spaces and tabs dropped like empty ones (else the joining blank they leave
// would be trimmed only by a second clean-up).
void append_paragraph(std::string& out, std::string_view paragraph) {
  bool first = true;
  for (std::string_view raw : split(paragraph, "\n")) {
    const std::string_view line = trim_spaces_and_tabs(raw);
    if (line.empty()) continue;
    if (!first) out.push_back(' ');
    out.append(line);
    first = false;
  }
}

// Byte offset `count` characters after `from` (the size when the text ends
// first). Characters are scalar values, each ill-formed byte run one of them.
std::size_t advance_chars(std::string_view text, std::size_t from, std::size_t count) {
  for (; count > 0 && from < text.size(); --count) from += text::decode_at(text, from).length;
  return from;
}

// The text's characters, counted no further than `cap` + 1: a long stretch
// costs no more than the limit it is measured against.
std::size_t count_chars_up_to(std::string_view text, std::size_t cap) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size() && count <= cap; ++count) {
    at += text::decode_at(text, at).length;
  }
  return count;
}

std::size_t span_holding(const std::vector<Span>& spans, std::size_t offset) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].start <= offset && offset < spans[i].end) return i;
  }
  return spans.size() - 1;
}

ContextWindow whole_text(std::string_view text, std::size_t offset) {
  return {std::string(text), offset};
}

ContextWindow centred_window(std::string_view text, std::size_t offset, std::size_t max_chars) {
  const std::size_t half = max_chars / 2;
  // `half` characters take at most 4 * half bytes, so the window starts in there.
  std::size_t start = text::floor_char_boundary(text, offset - std::min(offset, 4 * half));
  const std::size_t before = text::count_scalars(text.substr(start, offset - start));
  if (before > half) start = advance_chars(text, start, before - half);
  const std::size_t end = advance_chars(text, start, max_chars);
  return {std::string(text.substr(start, end - start)), offset - start};
}

}  // namespace

std::string lowercase(std::string_view text) {
  if (ascii::is_ascii(text)) return text::ascii_lowercase(text);
  icu::UnicodeString unicode = to_unicode(text);
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string normalize_text(std::string_view input) {
  const std::string valid =
      text::is_valid_utf8(input) ? std::string(input) : text::decode_lossy(input);
  const std::string text = join_line_ends(valid);
  std::string joined;
  joined.reserve(text.size());
  bool first = true;
  for (std::string_view paragraph : split(text, "\n\n")) {
    if (!first) joined.append("\n\n");
    append_paragraph(joined, paragraph);
    first = false;
  }
  const std::string collapsed = collapse_space_runs(std::move(joined));
  return std::string(text::trim(collapsed));
}

std::string remove_bidi_controls(std::string_view text) {
  // In UTF-8 every one of them is a lead byte D8 or E2 with two fixed
  // continuation patterns, so a text without those lead bytes is returned as
  // it is.
  const auto control_at = [text](std::size_t at) -> std::size_t {
    const auto byte = [text](std::size_t index) {
      return index < text.size() ? static_cast<unsigned char>(text[index]) : 0u;
    };
    if (byte(at) == 0xD8 && byte(at + 1) == 0x9C) return 2;  // U+061C
    if (byte(at) != 0xE2) return 0;
    const unsigned second = byte(at + 1);
    const unsigned third = byte(at + 2);
    const bool marks = second == 0x80 && (third == 0x8E || third == 0x8F);     // U+200E, U+200F
    const bool embeddings = second == 0x80 && third >= 0xAA && third <= 0xAE;  // U+202A..U+202E
    const bool isolates = second == 0x81 && third >= 0xA6 && third <= 0xA9;    // U+2066..U+2069
    return marks || embeddings || isolates ? 3 : 0;
  };
  if (text.find_first_of("\xD8\xE2") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = control_at(at); length > 0) {
      at += length;
    } else {
      out.push_back(text[at++]);
    }
  }
  return out;
}

std::string normalize_lookup_text(std::string_view text) {
  return normalize_text(remove_bidi_controls(text));
}

std::optional<Span> sentence_span_at(std::string_view text, std::size_t offset) {
  const std::vector<Span> spans = sentence_spans(text);
  if (spans.empty()) return std::nullopt;
  return spans[span_holding(spans, offset)];
}

std::optional<std::string> sentence_at(std::string_view text, std::size_t offset) {
  if (text.empty()) return std::nullopt;
  const Span span =
      sentence_span_at(text, std::min(offset, text.size())).value_or(Span{0, text.size()});
  const std::string_view sentence = text::trim(text.substr(span.start, span.size()));
  if (sentence.empty()) return std::nullopt;
  return std::string(sentence);
}

namespace {

// Sentences around a position, either from a list of spans or, for valid
// UTF-8, straight from the segmenter's random access. A list made from a
// slice of the text may hold a first or last span that is only part of the
// text's sentence there (`open`): the real sentence is longer.
class SentenceWalk {
 public:
  virtual ~SentenceWalk() = default;
  virtual Span holding(std::size_t offset) = 0;  // else the last sentence
  virtual std::optional<Span> before(const Span& span) = 0;
  virtual std::optional<Span> after(const Span& span) = 0;
  virtual bool open(const Span&) const { return false; }
};

class ListedSentences final : public SentenceWalk {
 public:
  explicit ListedSentences(std::vector<Span> spans, bool open_first = false, bool open_last = false)
      : spans_(std::move(spans)), open_first_(open_first), open_last_(open_last) {}
  bool empty() const { return spans_.empty(); }
  Span holding(std::size_t offset) override { return spans_[index_holding(offset)]; }
  std::optional<Span> before(const Span& span) override {
    const std::size_t index = index_holding(span.start);
    if (index == 0) return std::nullopt;
    return spans_[index - 1];
  }
  std::optional<Span> after(const Span& span) override {
    const std::size_t index = index_holding(span.start);
    if (index + 1 >= spans_.size()) return std::nullopt;
    return spans_[index + 1];
  }
  bool open(const Span& span) const override {
    return (open_first_ && span == spans_.front()) || (open_last_ && span == spans_.back());
  }

 private:
  // The spans are in order: the last one starting at or before the offset.
  std::size_t index_holding(std::size_t offset) const {
    auto it = std::upper_bound(spans_.begin(), spans_.end(), offset,
                               [](std::size_t at, const Span& span) { return at < span.start; });
    return it == spans_.begin() ? 0 : static_cast<std::size_t>(it - spans_.begin()) - 1;
  }

  std::vector<Span> spans_;
  bool open_first_;
  bool open_last_;
};

class SegmenterSentences final : public SentenceWalk {
 public:
  SegmenterSentences(icu::BreakIterator& it, std::string_view text) : it_(it), text_(text) {}
  Span holding(std::size_t offset) override {
    // Past the end means the last sentence: ask about the last character.
    if (offset >= text_.size()) offset = text::floor_char_boundary(text_, text_.size() - 1);
    const auto position = static_cast<std::int32_t>(offset);
    const std::size_t end = boundary_or(it_.following(position), text_.size());
    const std::size_t start =
        it_.isBoundary(position) ? offset : boundary_or(it_.preceding(position), 0);
    return {start, end};
  }
  std::optional<Span> before(const Span& span) override {
    if (span.start == 0) return std::nullopt;
    return Span{boundary_or(it_.preceding(static_cast<std::int32_t>(span.start)), 0), span.start};
  }
  std::optional<Span> after(const Span& span) override {
    if (span.end >= text_.size()) return std::nullopt;
    const std::int32_t end = it_.following(static_cast<std::int32_t>(span.end));
    return Span{span.end, boundary_or(end, text_.size())};
  }

 private:
  static std::size_t boundary_or(std::int32_t boundary, std::size_t fallback) {
    return boundary == icu::BreakIterator::DONE ? fallback : static_cast<std::size_t>(boundary);
  }

  icu::BreakIterator& it_;
  std::string_view text_;
};

// The sentences on one side of the pointer's, nearest first, with their
// characters, as far as `budget` characters reach (one more that does not
// fit ends the list). Each side is walked on its own, in one direction, which
// keeps the segmenter's work in proportion to the window. None when the walk
// would need more of an open span than its known part.
struct Side {
  std::vector<Span> spans;
  std::vector<std::size_t> chars;
};

template <typename Step>
std::optional<Side> walk_side(std::string_view text, const SentenceWalk& walk, Span from,
                              std::size_t budget, Step step) {
  Side side;
  std::size_t used = 0;
  for (std::optional<Span> next = step(from); next; next = step(*next)) {
    const std::size_t chars = count_chars_up_to(text.substr(next->start, next->size()), budget);
    side.spans.push_back(*next);
    side.chars.push_back(chars);
    used += chars;
    // The known part of an open span already too long decides as the whole would.
    if (used > budget) break;
    if (walk.open(*next)) return std::nullopt;
  }
  return side;
}

// None when the walk's open spans leave the answer undecided.
std::optional<ContextWindow> grow_by_sentences(std::string_view text, std::size_t offset,
                                               std::size_t max_chars, SentenceWalk& walk) {
  const Span pointer = walk.holding(offset);
  std::size_t total = count_chars_up_to(text.substr(pointer.start, pointer.size()), max_chars);
  if (total > max_chars) return centred_window(text, offset, max_chars);
  if (walk.open(pointer)) return std::nullopt;

  const std::size_t budget = max_chars - total;
  const std::optional<Side> before =
      walk_side(text, walk, pointer, budget, [&](const Span& span) { return walk.before(span); });
  if (!before) return std::nullopt;
  const std::optional<Side> after =
      walk_side(text, walk, pointer, budget, [&](const Span& span) { return walk.after(span); });
  if (!after) return std::nullopt;
  Span window = pointer;
  std::size_t left = 0;
  std::size_t right = 0;
  std::size_t next_left = 0;
  std::size_t next_right = 0;
  for (;;) {
    const bool left_fits =
        next_left < before->spans.size() && total + before->chars[next_left] <= max_chars;
    const bool right_fits =
        next_right < after->spans.size() && total + after->chars[next_right] <= max_chars;
    if (left_fits && (left <= right || !right_fits)) {
      window.start = before->spans[next_left].start;
      total += before->chars[next_left];
      left += before->chars[next_left++];
    } else if (right_fits) {
      window.end = after->spans[next_right].end;
      total += after->chars[next_right];
      right += after->chars[next_right++];
    } else {
      break;
    }
  }
  return ContextWindow{std::string(text.substr(window.start, window.size())),
                       offset - window.start};
}

// ---- Slices of a long text ------------------------------------------------
//
// Segmenting a whole long text costs time in proportion to the text. A
// sentence boundary, though, is decided by the text near it: the segmenter
// starts each sentence afresh, a boundary only ever falls after a paragraph
// separator or before a character of the plain classes below (after a run of
// sentence-final marks, closing marks and spaces), and what follows such a
// run is looked at only as far as the next letter, sentence-final mark or
// paragraph separator. So a slice that starts at a plain character, or right
// after a paragraph separator, has the text's boundaries from its start up
// to its last such "stopper", and the sentence after that runs on at least
// to a place the slice can tell. The window is grown in the slice; when it
// needs more than the slice can tell, the slice is widened.

USentenceBreak sentence_class(char32_t c) {
  return static_cast<USentenceBreak>(
      u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_SENTENCE_BREAK));
}

// A character a sentence can start with after a run of marks and spaces.
bool is_plain(USentenceBreak c) {
  return c == U_SB_UPPER || c == U_SB_LOWER || c == U_SB_OLETTER || c == U_SB_NUMERIC ||
         c == U_SB_OTHER;
}

bool is_paragraph_separator(USentenceBreak c) {
  return c == U_SB_SEP || c == U_SB_CR || c == U_SB_LF;
}

bool is_final_mark(USentenceBreak c) {
  return c == U_SB_STERM || c == U_SB_ATERM;
}

// Ends what the segmenter looks ahead at after a run of marks.
bool is_stopper(USentenceBreak c) {
  return c == U_SB_UPPER || c == U_SB_LOWER || c == U_SB_OLETTER || is_final_mark(c) ||
         is_paragraph_separator(c);
}

struct CharAt {
  std::size_t start;
  std::size_t length;
  USentenceBreak kind;
};

CharAt char_at(std::string_view text, std::size_t start) {
  const text::Decoded decoded = text::decode_at(text, start);
  return {start, decoded.length, sentence_class(decoded.scalar)};
}

CharAt char_before(std::string_view text, std::size_t end) {
  return char_at(text, text::floor_char_boundary(text, end - 1));
}

struct Slice {
  std::size_t start = 0;
  std::size_t end = 0;
  bool open_start = false;    // the text's sentence at `start` may begin earlier
  std::size_t exact_to = 0;   // the slice's boundaries up to here are the text's
  std::size_t known_end = 0;  // the sentence after them ends here or later
  bool open_end = false;      // false when the slice reaches the text's end
};

// Where the slice starts: at most `reach` bytes further back than `from`, at
// the text's start, after a paragraph separator (a boundary for certain) or
// at a plain character (the segmenter agrees with the text after it).
std::optional<std::pair<std::size_t, bool>> slice_start(std::string_view text, std::size_t from,
                                                        std::size_t reach) {
  const std::size_t limit = from - std::min(from, reach);
  for (std::size_t at = from; at >= limit; at = char_before(text, at).start) {
    if (at == 0) return std::pair<std::size_t, bool>{0, false};
    const CharAt previous = char_before(text, at);
    const bool cr_lf = previous.kind == U_SB_CR && at < text.size() && text[at] == '\n';
    if (is_paragraph_separator(previous.kind) && !cr_lf) return std::pair{at, false};
    if (at < text.size() && is_plain(char_at(text, at).kind)) return std::pair{at, true};
    if (at == limit) break;
  }
  return std::nullopt;
}

// The end of the run of closing marks and then spaces after a final mark
// (with their combining and format characters): where the text's next
// boundary can be at the earliest.
std::size_t end_of_closing_run(std::string_view text, std::size_t at, std::size_t end) {
  const auto skip = [&](auto wanted) {
    while (at < end) {
      const CharAt c = char_at(text, at);
      if (!wanted(c.kind) && c.kind != U_SB_EXTEND && c.kind != U_SB_FORMAT) break;
      at += c.length;
    }
  };
  skip([](USentenceBreak c) { return c == U_SB_CLOSE; });
  skip([](USentenceBreak c) { return c == U_SB_SP; });
  return at;
}

std::optional<Slice> slice_around(std::string_view text, std::size_t offset, std::size_t reach) {
  Slice slice;
  const auto start =
      slice_start(text, text::floor_char_boundary(text, offset - std::min(offset, reach)), reach);
  if (!start) return std::nullopt;
  slice.start = start->first;
  slice.open_start = start->second;
  slice.end = text::floor_char_boundary(text, std::min(text.size(), offset + reach));
  if (slice.end == text.size()) {
    slice.exact_to = slice.known_end = text.size();
    return slice;
  }
  // A carriage return at the end may be the first half of a line end.
  if (slice.end > slice.start && text[slice.end - 1] == '\r') --slice.end;
  slice.open_end = true;
  slice.exact_to = slice.start;
  slice.known_end = slice.end;
  for (std::size_t at = slice.end; at > slice.start;) {
    const CharAt c = char_before(text, at);
    at = c.start;
    if (!is_stopper(c.kind)) continue;
    slice.exact_to = c.start;
    if (is_paragraph_separator(c.kind)) slice.exact_to += c.length;
    if (is_final_mark(c.kind)) {
      slice.known_end = end_of_closing_run(text, c.start + c.length, slice.end);
    }
    break;
  }
  return slice;
}

// The slice's sentences that it can vouch for, as offsets into the text, with
// an open first span unless the slice starts the text, and an open last span
// from the last exact boundary to the known end unless it ends the text.
ListedSentences sentences_of(std::string_view text, const Slice& slice) {
  std::vector<Span> spans;
  // Starting after a paragraph separator, the slice knows where its first
  // sentence starts but not the one before: an empty open span stands for it.
  if (!slice.open_start && slice.start > 0) spans.push_back({slice.start, slice.start});
  for (Span span : sentence_spans(text.substr(slice.start, slice.end - slice.start))) {
    span.start += slice.start;
    span.end += slice.start;
    if (span.end > slice.exact_to) break;
    spans.push_back(span);
  }
  if (slice.open_end) {
    const std::size_t last = spans.empty() ? slice.start : spans.back().end;
    spans.push_back({last, std::max(last, slice.known_end)});
  }
  return ListedSentences(std::move(spans), slice.start > 0, slice.open_end);
}

}  // namespace

namespace detail {

ContextWindow context_window_of_whole_text(std::string_view text, std::size_t offset,
                                           std::size_t max_chars) {
  offset = text::floor_char_boundary(text, offset);
  if (count_chars_up_to(text, max_chars) <= max_chars) return whole_text(text, offset);
  if (text::is_valid_utf8(text) && text.size() < INT32_MAX) {
    ContextWindow window = whole_text(text, offset);
    with_segmenter(Segmenter::Sentence, text, [&](icu::BreakIterator& it) {
      SegmenterSentences walk(it, text);
      window = *grow_by_sentences(text, offset, max_chars, walk);
    });
    return window;
  }
  ListedSentences walk(sentence_spans(text));
  if (walk.empty()) return whole_text(text, offset);
  return *grow_by_sentences(text, offset, max_chars, walk);
}

std::optional<ContextWindow> context_window_in_slice(std::string_view text, std::size_t offset,
                                                     std::size_t max_chars, std::size_t reach) {
  offset = text::floor_char_boundary(text, offset);
  if (count_chars_up_to(text, max_chars) <= max_chars) return whole_text(text, offset);
  const std::optional<Slice> slice = slice_around(text, offset, reach);
  if (!slice) return std::nullopt;
  if (slice->open_end && offset >= slice->known_end) return std::nullopt;
  ListedSentences walk = sentences_of(text, *slice);
  if (walk.empty()) return std::nullopt;
  return grow_by_sentences(text, offset, max_chars, walk);
}

}  // namespace detail

// The window needs at most 4 bytes a character on either side of the pointer,
// and as much again to see the sentence beyond it; a slice of a few times that
// decides nearly always, and each widening multiplies it.
ContextWindow context_window(std::string_view text, std::size_t offset, std::size_t max_chars) {
  offset = text::floor_char_boundary(text, offset);
  if (count_chars_up_to(text, max_chars) <= max_chars) return whole_text(text, offset);
  constexpr std::size_t kBytesPerChar = 4;
  constexpr std::size_t kSlack = 64;
  std::size_t reach = max_chars < text.size() / (4 * kBytesPerChar)
                          ? 2 * kBytesPerChar * (max_chars + 1) + kSlack
                          : text.size();
  for (; reach < text.size(); reach = reach < text.size() / 4 ? reach * 4 : text.size()) {
    if (auto window = detail::context_window_in_slice(text, offset, max_chars, reach))
      return *std::move(window);
  }
  return detail::context_window_of_whole_text(text, offset, max_chars);
}

}  // namespace quarn::core
