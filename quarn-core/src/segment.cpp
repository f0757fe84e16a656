#include "quarn/core/segment.hpp"

#include <algorithm>
#include <array>

#include <unicode/rbbi.h>

#include "icu_segmenters.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::core {
namespace {

constexpr std::array<char32_t, 11> kSentenceFinal{U'.',      U'!',      U'?',      U'\u061F',
                                                  U'\u06D4', U'\u0964', U'\u0965', U'\u2026',
                                                  U'\u3002', U'\uFF01', U'\uFF1F'};

// Closing quotes and brackets that may follow the sentence-final mark.
constexpr std::array<char32_t, 14> kClosers{U'"',      U'\'',     U')',      U']',      U'}',
                                            U'\u00BB', U'\u2019', U'\u201D', U'\u203A', U'\u3009',
                                            U'\u300B', U'\u300D', U'\u300F', U'\u3011'};

struct CharRange {
  char32_t first;
  char32_t last;
};

constexpr std::array<CharRange, 11> kNoSpaceScripts{{
    {0x0E00, 0x0EFF},    // Thai, Lao
    {0x1000, 0x109F},    // Myanmar
    {0x1780, 0x17FF},    // Khmer
    {0x2E80, 0x2FDF},    // CJK radicals
    {0x3000, 0x303F},    // CJK symbols and punctuation
    {0x3040, 0x30FF},    // kana
    {0x3400, 0x4DBF},    // CJK extension A
    {0x4E00, 0x9FFF},    // CJK ideographs
    {0xF900, 0xFAFF},    // CJK compatibility ideographs
    {0xFF00, 0xFF60},    // full-width forms
    {0x20000, 0x2FA1F},  // CJK extensions B and later
}};

template <typename Container>
bool contains(const Container& set, char32_t c) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

bool written_without_spaces(char32_t c) {
  return std::any_of(kNoSpaceScripts.begin(), kNoSpaceScripts.end(),
                     [c](const CharRange& range) { return c >= range.first && c <= range.last; });
}

// The last character of a non-empty text and where it starts.
text::Decoded last_char(std::string_view text, std::size_t& start) {
  start = text::floor_char_boundary(text, text.size() - 1);
  return text::decode_at(text, start);
}

std::vector<Span> valid_word_spans(std::string_view text) {
  std::vector<Span> spans;
  detail::with_segmenter(detail::Segmenter::Word, text, [&](icu::BreakIterator& it) {
    std::int32_t start = it.first();
    for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; end = it.next()) {
      // Statuses below UBRK_WORD_NONE_LIMIT mark spaces and punctuation.
      if (it.getRuleStatus() >= UBRK_WORD_NONE_LIMIT) {
        spans.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
      }
      start = end;
    }
  });
  return spans;
}

std::vector<Span> valid_sentence_spans(std::string_view text) {
  std::vector<Span> spans;
  detail::with_segmenter(detail::Segmenter::Sentence, text, [&](icu::BreakIterator& it) {
    std::int32_t start = it.first();
    for (std::int32_t end = it.next(); end != icu::BreakIterator::DONE; end = it.next()) {
      if (start < end) {
        spans.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
      }
      start = end;
    }
  });
  return spans;
}

}  // namespace

std::vector<Span> word_spans(std::string_view text) {
  if (text.empty()) return {};
  return detail::segment_lossy(text, valid_word_spans);
}

std::vector<Span> sentence_spans(std::string_view text) {
  if (text.empty()) return {};
  return detail::segment_lossy(text, valid_sentence_spans);
}

std::size_t count_sentences(std::string_view text) {
  std::size_t count = 0;
  for (const Span& span : sentence_spans(text)) {
    if (!text::is_blank(text.substr(span.start, span.size()))) ++count;
  }
  return count;
}

LookupKind classify_text(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.find("\n\n") != std::string_view::npos) return LookupKind::paragraph;
  const std::size_t words = word_spans(trimmed).size();
  if (words < 2) return LookupKind::word;
  if (words < 6 && !ends_with_sentence_end(trimmed)) return LookupKind::phrase;
  return count_sentences(trimmed) >= 2 ? LookupKind::paragraph : LookupKind::sentence;
}

bool ends_with_sentence_end(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  return contains(kSentenceFinal, last_char(text, start).scalar);
}

bool ends_sentence(std::string_view text) {
  while (!text.empty()) {
    std::size_t start = 0;
    const char32_t c = last_char(text, start).scalar;
    if (!text::is_white_space(c) && !contains(kClosers, c)) {
      return contains(kSentenceFinal, c);
    }
    text = text.substr(0, start);
  }
  return false;
}

bool needs_joining_space(std::string_view left, std::string_view right) {
  if (left.empty() || right.empty()) return false;
  std::size_t start = 0;
  const char32_t last = last_char(left, start).scalar;
  const char32_t first = text::decode_at(right, 0).scalar;
  return !(written_without_spaces(last) && written_without_spaces(first));
}

}  // namespace quarn::core
