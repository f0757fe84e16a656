#pragma once
// Text clean-up, the sentence at a position and the context window around the
// pointer. Offsets are byte offsets into UTF-8 text; character counts count
// Unicode scalar values.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "quarn/core/segment.hpp"

namespace quarn::core {

// Full Unicode lower-casing (language-neutral). Invalid UTF-8 becomes U+FFFD.
std::string lowercase(std::string_view text);

// Cleans captured text: Windows line ends, words hyphenated at a line end,
// hard-wrapped lines (joined with a space; paragraphs stay apart by one blank
// line), runs of spaces and tabs, and white space at both ends. Invalid UTF-8
// comes out as U+FFFD.
std::string normalize_text(std::string_view text);

// The text without the invisible characters that only steer how a
// right-to-left run is shown (the bidirectional controls: embeddings,
// overrides, isolates and the direction marks U+061C, U+200E, U+200F).
// Text read from a right-to-left run carries them at the edges of its words.
std::string remove_bidi_controls(std::string_view text);

// A looked-up text or a headword cleaned: `normalize_text` without the
// bidirectional controls, which are no part of a word. (A context sentence
// goes through `normalize_text` alone and keeps them.)
std::string normalize_lookup_text(std::string_view text);

// The span of the sentence holding the byte offset, else the last one; none
// for a text without sentences.
std::optional<Span> sentence_span_at(std::string_view text, std::size_t offset);

// The sentence at the byte offset (clamped to the text), trimmed; none when
// that leaves nothing.
std::optional<std::string> sentence_at(std::string_view text, std::size_t offset);

struct ContextWindow {
  std::string text;        // a stretch of the input, never trimmed
  std::size_t offset = 0;  // the pointer's byte offset inside `text`

  bool operator==(const ContextWindow&) const = default;
};

// At most `max_chars` characters around the byte offset: the whole text when
// it is short enough; else whole sentences around the pointer's sentence,
// growing on the side that has received fewer characters; else, when that
// sentence alone is too long, a window centred on the offset. An offset past
// the end or inside a character is moved back to a character boundary. Only
// the text near the offset is segmented, so the cost follows the limit, not
// the text's size.
ContextWindow context_window(std::string_view text, std::size_t offset, std::size_t max_chars);

}  // namespace quarn::core
