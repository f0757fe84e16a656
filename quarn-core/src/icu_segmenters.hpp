#pragma once
// The shared ICU segmenters. ICU break iterators are not thread-safe, so each
// thread works on its own clone of one prototype that is built exactly once.

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include <unicode/brkiter.h>

#include "quarn/core/segment.hpp"

namespace quarn::core::detail {

enum class Segmenter { Word, Sentence };

// Calls `visit(iterator)` with this thread's iterator of the given kind, set
// to `text`, which must be valid UTF-8; iterator positions are byte offsets.
void with_segmenter(Segmenter kind, std::string_view text,
                    const std::function<void(icu::BreakIterator&)>& visit);

// Runs `segment` over the text made valid (ill-formed bytes read as U+FFFD)
// and maps the spans it returns back to byte offsets of `text`.
std::vector<Span> segment_lossy(std::string_view text,
                                const std::function<std::vector<Span>(std::string_view)>& segment);

}  // namespace quarn::core::detail
