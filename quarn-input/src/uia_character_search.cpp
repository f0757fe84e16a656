#include "uia_character_search.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace quarn::input {
namespace {

// A row longer than this is no row a screen shows.
constexpr std::int32_t kMaxRowCharacters = 4000;
// Characters without a place (a line feed often has none) come a few at a time.
constexpr std::int32_t kMostUnplacedInARow = 4;

// The characters' rectangles as the provider gives them, each asked once.
class Characters {
 public:
  Characters(TextPattern& pattern, const std::function<bool()>& in_time)
      : pattern_(pattern), in_time_(in_time) {}

  // A line feed may have no width; a character without height has no place.
  std::optional<EdgeRect> box(std::int32_t index) {
    if (auto known = boxes_.find(index); known != boxes_.end()) return known->second;
    if (!in_time_()) return std::nullopt;
    std::optional<EdgeRect> box;
    auto range = pattern_.characters(index, index + 1);
    auto values = range ? range->bounding_rectangles() : std::nullopt;
    if (values && values->size() >= 4) {
      const double left = (*values)[0], top = (*values)[1];
      const double width = (*values)[2], height = (*values)[3];
      if (std::isfinite(left) && std::isfinite(top) && std::isfinite(width) &&
          std::isfinite(height) && width >= 0.0 && height > 0.0) {
        box = EdgeRect{left, top, left + width, top + height};
      }
    }
    boxes_.emplace(index, box);
    return box;
  }

  // The first character from `index` on (before `high`) that has a place.
  std::optional<std::pair<std::int32_t, EdgeRect>> placed_from(std::int32_t index, std::int32_t high) {
    for (std::int32_t i = index; i < high && i < index + kMostUnplacedInARow; ++i) {
      if (auto found = box(i)) return std::pair{i, *found};
    }
    return std::nullopt;
  }

  // The first index in [low, high) whose box satisfies `after` (which holds
  // for every later one once it holds); `high` when none does, none when the
  // provider gives no places there. A character without a place counts as
  // the next one with a place, or as past the end.
  template <typename Predicate>
  std::optional<std::int32_t> first_where(std::int32_t low, std::int32_t high, Predicate after) {
    while (low < high) {
      const std::int32_t middle = low + (high - low) / 2;
      const auto placed = placed_from(middle, high);
      if (!placed && middle + kMostUnplacedInARow < high) return std::nullopt;
      if (!placed || after(placed->second)) {
        high = middle;
      } else {
        low = placed->first + 1;
      }
    }
    return low;
  }

 private:
  TextPattern& pattern_;
  const std::function<bool()>& in_time_;
  std::map<std::int32_t, std::optional<EdgeRect>> boxes_;
};

// Whether the characters from `start` to `end` hold a line feed (none when
// they cannot be read): a row never does.
std::optional<bool> holds_line_feed(TextPattern& pattern, std::int32_t start, std::int32_t end) {
  if (end <= start) return false;
  auto range = pattern.characters(start, end);
  auto text = range ? range->text(end - start) : std::nullopt;
  if (!text) return std::nullopt;
  return text->find('\n') != std::string::npos;
}

}  // namespace

std::unique_ptr<TextRange> character_at_point(TextPattern& pattern, double x, double y,
                                              const std::function<bool()>& in_time) {
  const auto count = pattern.character_count();
  if (!count || *count <= 0 || !in_time()) return nullptr;
  Characters characters(pattern, in_time);

  const auto below = characters.first_where(0, *count, [&](const EdgeRect& b) { return b.bottom > y; });
  const auto start = below ? characters.placed_from(*below, *count) : std::nullopt;
  if (!start) return nullptr;  // below the text
  const auto [row_start, first] = *start;
  if (first.top > y || first.left > x) return nullptr;  // above, between rows, left of the row
  // Past the row's characters left of the point come those right of it,
  // then the rows below: one search finds the end of the first.
  const auto past = characters.first_where(
      row_start + 1, *count, [&](const EdgeRect& b) { return b.top >= first.bottom || b.left > x; });
  if (!past) return nullptr;
  std::int32_t index = *past - 1;
  while (index > row_start && !characters.box(index)) --index;
  const auto found = characters.box(index);
  if (!found || found->top > y || found->bottom <= y) return nullptr;
  if (index - row_start > kMaxRowCharacters) return nullptr;
  if (holds_line_feed(pattern, row_start, index).value_or(true)) return nullptr;
  return pattern.characters(index, index);
}

}  // namespace quarn::input
