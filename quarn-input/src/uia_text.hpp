#pragma once
// The text rules of the readers, for uia.cpp and the tests.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/input/geometry.hpp"

namespace quarn::input {

inline constexpr std::int32_t kWordTextLimit = 256;
inline constexpr std::int32_t kParagraphTextLimit = 16000;
inline constexpr std::size_t kContextCharacters = 4000;
inline constexpr std::size_t kSegmentationWindowBytes = 512;
inline constexpr std::size_t kSingleWordMaxCharacters = 64;

// An ASCII letter, or from U+00AA on a character with the Alphabetic property.
bool has_letter(std::string_view text);

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// Where the (trimmed) word stands in the paragraph, given the text before it.
std::optional<ByteRange> word_range_in_paragraph(std::string_view paragraph,
                                                 std::string_view prefix, std::string_view word);

struct LocatedWord {
  std::string word;
  std::optional<std::string> sentence;
  std::string context;
  bool operator==(const LocatedWord&) const = default;
};
struct AmbiguousWord {
  bool operator==(const AmbiguousWord&) const = default;
};
struct WordNotFound {
  bool operator==(const WordNotFound&) const = default;
};
using WordLocation = std::variant<LocatedWord, AmbiguousWord, WordNotFound>;

// The word-like segment of the paragraph under the provider's word, with its
// sentence and context. Several segments (a hyphenated compound) need the
// caret prefix, the text before the pointer, to choose.
WordLocation locate_word_in_paragraph(std::string_view paragraph, std::string_view prefix,
                                      std::string_view word,
                                      std::optional<std::string_view> caret_prefix);

// The one word of a short text (at most 64 characters), punctuation dropped.
std::optional<std::string> single_word_of(std::string_view text);

// Whether the rectangle grown by half its height on every side holds the point.
bool grown_rect_contains(const ScreenRect& rect, double x, double y);

// The first rectangle whose grown form holds the point, else the first one.
std::optional<ScreenRect> word_rect_at_point(std::span<const ScreenRect> rects, double x, double y);

// Groups of four values (left, top, width, height) as rectangles; groups with
// a non-finite value or without a positive size are left out.
std::vector<ScreenRect> rects_from_values(std::span<const double> values);

}  // namespace quarn::input
