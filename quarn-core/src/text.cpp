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
#include <unicode/unistr.h>

#include "icu_segmenters.hpp"
#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"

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

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, start)) {
    out.append(text, start, hit - start).append(to);
    start = hit + from.size();
  }
  out.append(text, start);
  text = std::move(out);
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

// One paragraph's lines joined with single spaces; empty lines dropped.
void append_paragraph(std::string& out, std::string_view paragraph) {
  bool first = true;
  for (std::string_view line : split(paragraph, "\n")) {
    if (line.empty()) continue;
    if (!first) out.push_back(' ');
    out.append(trim_spaces_and_tabs(line));
    first = false;
  }
}

bool is_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Characters counted as the bytes that do not continue a UTF-8 sequence.
std::size_t count_chars(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return !is_continuation(c); }));
}

// Byte offset of the character with the given index (the size past the end).
std::size_t byte_of_char(std::string_view text, std::size_t index) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!is_continuation(text[i]) && index-- == 0) return i;
  }
  return text.size();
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
  const std::size_t before = count_chars(text.substr(0, offset));
  const std::size_t first_char = before > max_chars / 2 ? before - max_chars / 2 : 0;
  const std::size_t start = byte_of_char(text, first_char);
  const std::string_view rest = text.substr(start);
  const std::size_t end = byte_of_char(rest, max_chars);
  return {std::string(rest.substr(0, end)), offset > start ? offset - start : 0};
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
  std::string text = text::is_valid_utf8(input) ? std::string(input) : text::decode_lossy(input);
  replace_all(text, "\r\n", "\n");
  replace_all(text, "-\n", "");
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

// Sentences around a position, either from the full list of spans or, for
// valid UTF-8, straight from the segmenter's random access (so a long text is
// segmented only near the pointer).
class SentenceWalk {
 public:
  virtual ~SentenceWalk() = default;
  virtual Span holding(std::size_t offset) = 0;  // else the last sentence
  virtual std::optional<Span> before(const Span& span) = 0;
  virtual std::optional<Span> after(const Span& span) = 0;
};

class ListedSentences final : public SentenceWalk {
 public:
  explicit ListedSentences(std::vector<Span> spans) : spans_(std::move(spans)) {}
  bool empty() const { return spans_.empty(); }
  Span holding(std::size_t offset) override { return spans_[span_holding(spans_, offset)]; }
  std::optional<Span> before(const Span& span) override {
    auto it = std::find(spans_.begin(), spans_.end(), span);
    if (it == spans_.begin() || it == spans_.end()) return std::nullopt;
    return *(it - 1);
  }
  std::optional<Span> after(const Span& span) override {
    auto it = std::find(spans_.begin(), spans_.end(), span);
    if (it == spans_.end() || it + 1 == spans_.end()) return std::nullopt;
    return *(it + 1);
  }

 private:
  std::vector<Span> spans_;
};

class SegmenterSentences final : public SentenceWalk {
 public:
  SegmenterSentences(icu::BreakIterator& it, std::size_t size) : it_(it), size_(size) {}
  Span holding(std::size_t offset) override {
    if (offset >= size_) offset = size_ - 1;  // the last sentence
    const auto position = static_cast<std::int32_t>(offset);
    const std::int32_t end = it_.following(position);
    const std::int32_t start = it_.isBoundary(position) ? position : it_.preceding(position);
    return {static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
  }
  std::optional<Span> before(const Span& span) override {
    if (span.start == 0) return std::nullopt;
    const std::int32_t start = it_.preceding(static_cast<std::int32_t>(span.start));
    return Span{static_cast<std::size_t>(start), span.start};
  }
  std::optional<Span> after(const Span& span) override {
    if (span.end >= size_) return std::nullopt;
    const std::int32_t end = it_.following(static_cast<std::int32_t>(span.end));
    return Span{span.end, static_cast<std::size_t>(end)};
  }

 private:
  icu::BreakIterator& it_;
  std::size_t size_;
};

ContextWindow grow_by_sentences(std::string_view text, std::size_t offset, std::size_t max_chars,
                                SentenceWalk& walk) {
  auto chars_of = [&](const Span& span) {
    return count_chars(text.substr(span.start, span.size()));
  };
  const Span pointer = walk.holding(offset);
  std::size_t total = chars_of(pointer);
  if (total > max_chars) return centred_window(text, offset, max_chars);

  Span window = pointer;
  std::size_t left = 0;
  std::size_t right = 0;
  std::optional<Span> before = walk.before(window);
  std::optional<Span> after = walk.after(window);
  for (;;) {
    const std::size_t left_chars = before ? chars_of(*before) : 0;
    const std::size_t right_chars = after ? chars_of(*after) : 0;
    const bool left_fits = before && total + left_chars <= max_chars;
    const bool right_fits = after && total + right_chars <= max_chars;
    if (left_fits && (left <= right || !right_fits)) {
      window.start = before->start;
      total += left_chars;
      left += left_chars;
      before = walk.before(*before);
    } else if (right_fits) {
      window.end = after->end;
      total += right_chars;
      right += right_chars;
      after = walk.after(*after);
    } else {
      break;
    }
  }
  return {std::string(text.substr(window.start, window.size())), offset - window.start};
}

}  // namespace

ContextWindow context_window(std::string_view text, std::size_t offset, std::size_t max_chars) {
  offset = text::floor_char_boundary(text, offset);
  if (count_chars(text) <= max_chars) return whole_text(text, offset);
  if (text::is_valid_utf8(text) && text.size() < INT32_MAX) {
    ContextWindow window;
    detail::with_segmenter(detail::Segmenter::Sentence, text, [&](icu::BreakIterator& it) {
      SegmenterSentences walk(it, text.size());
      window = grow_by_sentences(text, offset, max_chars, walk);
    });
    return window;
  }
  ListedSentences walk(sentence_spans(text));
  if (walk.empty()) return whole_text(text, offset);
  return grow_by_sentences(text, offset, max_chars, walk);
}

}  // namespace quarn::core
