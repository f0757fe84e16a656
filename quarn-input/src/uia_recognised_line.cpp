// The word under the pointer in a provider's text, at the place of a line
// that text recognition read under the pointer (see uia.hpp).

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>

#include "quarn/base/utf8.hpp"
#include "quarn/input/uia.hpp"
#include "uia_text.hpp"

namespace quarn::input {
namespace {

// The recognised words looked for: the pointer's and this many on each side
// (the rest of the line may hold what is not the provider's text, such as a
// line number or a neighbouring widget's label).
constexpr std::size_t kWordsAround = 3;
// Fewer characters than this match too many places.
constexpr std::size_t kShortestPattern = 8;

// Words are split at ASCII white space: its bytes never occur inside a
// UTF-8 sequence.
bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A text compared letter by letter: case folded, every run of white space
// one space, with the byte offset each character came from.
struct Folded {
  std::u32string chars;
  std::vector<std::size_t> offsets;
};

Folded fold(std::string_view text) {
  Folded folded;
  text::for_each_scalar(text, [&](char32_t c, std::size_t offset, std::size_t) {
    if (text::is_white_space(c)) {
      if (!folded.chars.empty() && folded.chars.back() != U' ') {
        folded.chars.push_back(U' ');
        folded.offsets.push_back(offset);
      }
      return;
    }
    folded.chars.push_back(static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), 0)));
    folded.offsets.push_back(offset);
  });
  if (!folded.chars.empty() && folded.chars.back() == U' ') {
    folded.chars.pop_back();
    folded.offsets.pop_back();
  }
  return folded;
}

// The part of the line with the pointer's word and kWordsAround words on
// each side (the whole line when `whole`), in bytes.
std::pair<std::size_t, std::size_t> words_around(std::string_view line, std::size_t caret,
                                                 bool whole) {
  if (whole) return {0, line.size()};
  auto is_space = [&](std::size_t at) { return is_space_byte(line[at]); };
  std::size_t start = std::min(caret, line.size());
  for (std::size_t words = 0; start > 0; --start) {
    if (is_space(start - 1) && !is_space(start) && ++words > kWordsAround) break;
  }
  std::size_t end = std::min(caret, line.size());
  for (std::size_t words = 0; end < line.size(); ++end) {
    if (is_space(end) && end > 0 && !is_space(end - 1) && ++words > kWordsAround) break;
  }
  return {start, end};
}

struct Match {
  std::size_t end = 0;  // in the text's folded characters
  std::size_t errors = 0;
};

// Where the whole pattern matches a part of the text with the fewest edits
// (characters changed, left out or added): at most `most_errors` of them,
// and clearly fewer than anywhere else (ends closer than the pattern's
// length are the same place).
std::optional<Match> only_close_match(const std::u32string& pattern, const std::u32string& text,
                                      std::size_t most_errors) {
  const std::size_t m = pattern.size();
  std::vector<std::size_t> before(m + 1), column(m + 1);
  for (std::size_t i = 0; i <= m; ++i) before[i] = i;
  std::vector<std::size_t> at_end(text.size() + 1, m);
  for (std::size_t j = 1; j <= text.size(); ++j) {
    column[0] = 0;  // the match may start anywhere in the text
    for (std::size_t i = 1; i <= m; ++i) {
      const std::size_t changed = before[i - 1] + (pattern[i - 1] == text[j - 1] ? 0 : 1);
      column[i] = std::min({changed, before[i] + 1, column[i - 1] + 1});
    }
    at_end[j] = column[m];
    std::swap(before, column);
  }
  const auto best = std::min_element(at_end.begin(), at_end.end());
  const auto best_end = static_cast<std::size_t>(best - at_end.begin());
  if (*best > most_errors) return std::nullopt;
  const std::size_t margin = std::max<std::size_t>(2, m / 8);
  for (std::size_t j = 0; j < at_end.size(); ++j) {
    const std::size_t apart = j > best_end ? j - best_end : best_end - j;
    if (apart > m && at_end[j] < *best + margin) return std::nullopt;
  }
  return Match{best_end, *best};
}

// The text character the pattern's character `target` was matched with, in
// the match that ends at `match.end`; none when it was left out and no
// neighbour was matched either.
std::optional<std::size_t> matched_character(const std::u32string& pattern,
                                             const std::u32string& text, const Match& match,
                                             std::size_t target) {
  const std::size_t m = pattern.size();
  const std::size_t start = match.end > m + match.errors ? match.end - m - match.errors : 0;
  const std::size_t w = match.end - start;
  std::vector<std::vector<std::size_t>> cost(m + 1, std::vector<std::size_t>(w + 1, 0));
  for (std::size_t i = 0; i <= m; ++i) cost[i][0] = i;
  for (std::size_t i = 1; i <= m; ++i) {
    for (std::size_t j = 1; j <= w; ++j) {
      const std::size_t changed =
          cost[i - 1][j - 1] + (pattern[i - 1] == text[start + j - 1] ? 0 : 1);
      cost[i][j] = std::min({changed, cost[i - 1][j] + 1, cost[i][j - 1] + 1});
    }
  }
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::vector<std::size_t> partner(m, kNone);
  std::size_t i = m, j = w;
  while (i > 0 && j > 0) {
    const std::size_t changed =
        cost[i - 1][j - 1] + (pattern[i - 1] == text[start + j - 1] ? 0 : 1);
    if (cost[i][j] == changed) {
      partner[--i] = start + --j;
    } else if (cost[i][j] == cost[i - 1][j] + 1) {
      --i;
    } else {
      --j;
    }
  }
  for (std::size_t distance = 0; distance < m; ++distance) {
    if (target >= distance && partner[target - distance] != kNone) {
      return partner[target - distance];
    }
    if (target + distance < m && partner[target + distance] != kNone) {
      return partner[target + distance];
    }
  }
  return std::nullopt;
}

// The word of the provider's text at the byte offset, located as a word of
// the text pattern is (uia.cpp): in its paragraph, by the text before it.
std::optional<UiaWord> word_of_text_at(std::string_view text, std::size_t at) {
  auto is_space = [&](std::size_t i) { return is_space_byte(text[i]); };
  while (at > 0 && (at >= text.size() || is_space(at))) --at;
  if (at >= text.size() || is_space(at)) return std::nullopt;
  at = text::floor_char_boundary(text, at);
  const std::size_t feed_before = text.rfind('\n', at);
  const std::size_t paragraph_start = feed_before == std::string_view::npos ? 0 : feed_before + 1;
  const std::size_t feed_after = text.find('\n', at);
  const std::size_t paragraph_end = feed_after == std::string_view::npos ? text.size() : feed_after;
  std::size_t word_start = at;
  while (word_start > paragraph_start && !is_space(word_start - 1)) --word_start;
  std::size_t word_end = at;
  while (word_end < paragraph_end && !is_space(word_end)) ++word_end;

  const std::string_view paragraph = text.substr(paragraph_start, paragraph_end - paragraph_start);
  WordLocation location = locate_word_in_paragraph(
      paragraph, paragraph.substr(0, word_start - paragraph_start),
      text.substr(word_start, word_end - word_start), paragraph.substr(0, at - paragraph_start));
  auto* located = std::get_if<LocatedWord>(&location);
  if (!located) return std::nullopt;
  return UiaWord{.word = std::move(located->word),
                 .sentence = std::move(located->sentence),
                 .context = std::move(located->context),
                 .rect = std::nullopt,
                 .source = WordSource::TextPattern};
}

}  // namespace

std::optional<UiaWord> word_at_recognised_line(std::string_view text, std::string_view line,
                                               std::size_t caret) {
  if (caret >= line.size() || text.empty()) return std::nullopt;
  const Folded folded_text = fold(text);
  for (const bool whole : {false, true}) {
    const auto [start, end] = words_around(line, caret, whole);
    const Folded pattern = fold(line.substr(start, end - start));
    if (pattern.chars.size() < kShortestPattern) continue;
    auto match = only_close_match(pattern.chars, folded_text.chars,
                                  std::max<std::size_t>(1, pattern.chars.size() / 5));
    if (!match) continue;
    // The pattern's character at the caret, or the last one before it.
    const auto after_caret =
        std::upper_bound(pattern.offsets.begin(), pattern.offsets.end(), caret - start);
    const auto target = static_cast<std::size_t>(
        std::max<std::ptrdiff_t>(after_caret - pattern.offsets.begin() - 1, 0));
    auto partner = matched_character(pattern.chars, folded_text.chars, *match, target);
    if (!partner) continue;
    return word_of_text_at(text, folded_text.offsets[*partner]);
  }
  return std::nullopt;
}

}  // namespace quarn::input
