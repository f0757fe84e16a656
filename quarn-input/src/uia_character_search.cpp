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

struct Box {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// The characters' rectangles as the provider gives them, each asked once.
class Characters {
 public:
  Characters(TextPattern& pattern, const std::function<bool()>& in_time)
      : pattern_(pattern), in_time_(in_time) {}

  // A line feed may have no width; a character without height has no place.
  std::optional<Box> box(std::int32_t index) {
    if (auto known = boxes_.find(index); known != boxes_.end()) return known->second;
    if (!in_time_()) return std::nullopt;
    std::optional<Box> box;
    auto range = pattern_.characters(index, index + 1);
    auto values = range ? range->bounding_rectangles() : std::nullopt;
    if (values && values->size() >= 4) {
      const double left = (*values)[0], top = (*values)[1];
      const double width = (*values)[2], height = (*values)[3];
      if (std::isfinite(left) && std::isfinite(top) && std::isfinite(width) &&
          std::isfinite(height) && width >= 0.0 && height > 0.0) {
        box = Box{left, top, left + width, top + height};
      }
    }
    boxes_.emplace(index, box);
    return box;
  }

  // The first index in [low, high) whose box satisfies `after` (which holds
  // for every later one once it holds); `high` when none does, none when a
  // box asked for is missing.
  template <typename Predicate>
  std::optional<std::int32_t> first_where(std::int32_t low, std::int32_t high, Predicate after) {
    while (low < high) {
      const std::int32_t middle = low + (high - low) / 2;
      auto box_at = box(middle);
      if (!box_at) return std::nullopt;
      if (after(*box_at)) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    return low;
  }

 private:
  TextPattern& pattern_;
  const std::function<bool()>& in_time_;
  std::map<std::int32_t, std::optional<Box>> boxes_;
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

  const auto row_start =
      characters.first_where(0, *count, [&](const Box& b) { return b.bottom > y; });
  if (!row_start || *row_start == *count) return nullptr;  // below the text
  const auto first = characters.box(*row_start);
  if (!first || first->top > y || first->left > x) return nullptr;  // above, between rows, left
  const double row_bottom = first->bottom;
  const auto row_end = characters.first_where(*row_start + 1, *count,
                                              [&](const Box& b) { return b.top >= row_bottom; });
  if (!row_end) return nullptr;
  const auto past =
      characters.first_where(*row_start + 1, *row_end, [&](const Box& b) { return b.left > x; });
  if (!past) return nullptr;
  const std::int32_t index = *past - 1;
  const auto found = characters.box(index);
  if (!found || found->top > y || found->bottom <= y) return nullptr;
  if (index - *row_start > kMaxRowCharacters) return nullptr;
  if (holds_line_feed(pattern, *row_start, index).value_or(true)) return nullptr;
  return pattern.characters(index, index);
}

}  // namespace quarn::input
