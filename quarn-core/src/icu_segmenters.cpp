#include "icu_segmenters.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unicode/locid.h>
#include <unicode/utext.h>

#include "quarn/base/utf8.hpp"

namespace quarn::core::detail {
namespace {

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

// Built on first use; a C++ static initialiser runs exactly once even when
// several threads arrive together.
const icu::BreakIterator& prototype(Segmenter kind) {
  static const std::unique_ptr<icu::BreakIterator> word = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) die("word segmenter");
    return it;
  }();
  static const std::unique_ptr<icu::BreakIterator> sentence = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) die("sentence segmenter");
    return it;
  }();
  return kind == Segmenter::Word ? *word : *sentence;
}

icu::BreakIterator& thread_iterator(Segmenter kind) {
  thread_local std::unique_ptr<icu::BreakIterator> word;
  thread_local std::unique_ptr<icu::BreakIterator> sentence;
  std::unique_ptr<icu::BreakIterator>& slot = kind == Segmenter::Word ? word : sentence;
  if (!slot) {
    slot.reset(prototype(kind).clone());
    if (!slot) die("segmenter clone");
  }
  return *slot;
}

std::size_t utf8_length(char32_t scalar) {
  return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
}

}  // namespace

void with_segmenter(Segmenter kind, std::string_view text,
                    const std::function<void(icu::BreakIterator&)>& visit) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status),
      &utext_close);
  if (U_FAILURE(status)) return;
  icu::BreakIterator& iterator = thread_iterator(kind);
  // Leave the iterator on an empty text, even when `visit` throws, so that it
  // holds no pointer into ours.
  struct Detach {
    icu::BreakIterator& iterator;
    ~Detach() { iterator.setText(icu::UnicodeString()); }
  } detach{iterator};
  iterator.setText(utext.get(), status);
  if (U_SUCCESS(status)) visit(iterator);
}

std::vector<Span> segment_lossy(std::string_view text,
                                const std::function<std::vector<Span>(std::string_view)>& segment) {
  if (text::is_valid_utf8(text)) return segment(text);
  const std::string valid = text::decode_lossy(text);
  std::vector<Span> spans = segment(valid);
  // Walk both texts in step; span ends are in order, so one pass maps them.
  std::size_t original = 0;
  std::size_t repaired = 0;
  auto map = [&](std::size_t target) {
    while (repaired < target && original < text.size()) {
      const text::Decoded decoded = text::decode_at(text, original);
      original += decoded.length;
      repaired += utf8_length(decoded.scalar);
    }
    return original;
  };
  for (Span& span : spans) {
    span.start = map(span.start);
    span.end = map(span.end);
  }
  return spans;
}

}  // namespace quarn::core::detail
