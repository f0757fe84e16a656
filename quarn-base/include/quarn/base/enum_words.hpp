#pragma once
// Enumerations whose values are written as words: the words are listed in the
// order of the enumeration's ordinals (0, 1, 2, ...), and these two functions
// are the only place that maps between them.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quarn {

// The word of `value`; the first word for an ordinal past the list.
template <typename E, std::size_t N>
constexpr std::string_view ordinal_word(E value, const std::array<std::string_view, N>& words) {
  static_assert(N > 0);
  const auto ordinal = static_cast<std::size_t>(value);
  return ordinal < N ? words[ordinal] : words[0];
}

// The value whose word `word` is (compared byte for byte); none for any other text.
template <typename E, std::size_t N>
constexpr std::optional<E> ordinal_of_word(std::string_view word,
                                           const std::array<std::string_view, N>& words) {
  for (std::size_t ordinal = 0; ordinal < N; ++ordinal) {
    if (words[ordinal] == word) return static_cast<E>(ordinal);
  }
  return std::nullopt;
}

}  // namespace quarn
