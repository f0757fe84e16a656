#pragma once
// The paragraph around a range of an accessible text, found by reading the
// text in pieces on each side for a line feed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "quarn/base/error.hpp"

namespace quarn::input::linux_backend {

// A text provider's answers, asked piece by piece; none when it gave none.
struct TextReader {
  std::function<std::optional<std::int32_t>()> character_count;
  std::function<std::optional<std::string>(std::int32_t from, std::int32_t to)> text_between;
};

// Character offsets [start, end) into a provider's text.
struct CharacterSpan {
  std::int32_t start = 0;
  std::int32_t end = 0;
  bool operator==(const CharacterSpan&) const = default;
};

enum class TextAnswer {
  Missing,       // a call got no answer
  Contradicted,  // an answer contradicts the range it was asked about
};

// The characters between the line feeds around `range` (the line feed after
// it included), looked for at most 16384 characters away on each side. A
// count below the range's end, or no text for characters the count holds,
// is what a late answer leaves (libatspi gives 0 for a count whose reply
// missed its time-out, without an error) and what a provider rebuilding its
// tree answers: taken as the end of the text, it would cut the paragraph
// after the word.
Result<CharacterSpan, TextAnswer> paragraph_around(const TextReader& reader, CharacterSpan range);

}  // namespace quarn::input::linux_backend
