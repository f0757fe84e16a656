#include "uia_character_search.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarn::input {
namespace {

// A row longer than this is no row a screen shows.
constexpr std::int32_t kMaxRowCharacters = 4000;
// Characters without a place (a line feed often has none) come a few at a time.
constexpr std::int32_t kMostUnplacedInARow = 4;
// The rectangles one round of a search asks together: each round leaves a
// sixteenth of the characters it searched.
constexpr std::int32_t kProbesPerRound = 15;

struct Box {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

// A line feed may have no width; a character without height has no place.
std::optional<Box> box_of(const std::optional<std::vector<double>>& values) {
  if (!values || values->size() < 4) return std::nullopt;
  const double left = (*values)[0], top = (*values)[1];
  const double width = (*values)[2], height = (*values)[3];
  if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(width) ||
      !std::isfinite(height) || width < 0.0 || !(height > 0.0)) {
    return std::nullopt;
  }
  return Box{left, top, left + width, top + height};
}

// The indices one round asks in [low, high): every one when they are few,
// else evenly spread ones.
std::vector<std::int32_t> probes_between(std::int32_t low, std::int32_t high) {
  std::vector<std::int32_t> probes;
  const std::int64_t span = std::int64_t{high} - low;
  if (span <= kProbesPerRound) {
    for (std::int32_t i = low; i < high; ++i) probes.push_back(i);
    return probes;
  }
  for (std::int64_t i = 1; i <= kProbesPerRound; ++i) {
    probes.push_back(static_cast<std::int32_t>(low + span * i / (kProbesPerRound + 1)));
  }
  return probes;
}

// The characters' rectangles as the provider gives them, each asked once,
// those a round needs asked together.
class Characters {
 public:
  Characters(TextPattern& pattern, const std::function<bool()>& in_time)
      : pattern_(pattern), in_time_(in_time) {}

  // Asks for the rectangles of those of `indices` not known yet; false when
  // the time is gone, before or because of the asking.
  bool learn(std::span<const std::int32_t> indices) {
    std::vector<std::int32_t> unknown;
    for (const std::int32_t index : indices) {
      if (!boxes_.contains(index)) unknown.push_back(index);
    }
    if (unknown.empty()) return true;
    if (!in_time_()) return false;
    const auto rectangles = pattern_.character_rectangles(unknown);
    for (std::size_t i = 0; i < unknown.size(); ++i) {
      boxes_.emplace(unknown[i], i < rectangles.size() ? box_of(rectangles[i]) : std::nullopt);
    }
    return in_time_();
  }

  std::optional<Box> box(std::int32_t index) {
    learn(std::span(&index, 1));
    return known(index);
  }

  // The first character from `index` on (before `high`) that has a place.
  std::optional<std::pair<std::int32_t, Box>> placed_from(std::int32_t index, std::int32_t high) {
    std::vector<std::int32_t> run;
    for (std::int32_t i = index; i < high && i < index + kMostUnplacedInARow; ++i) run.push_back(i);
    if (!learn(run)) return std::nullopt;
    for (const std::int32_t i : run) {
      if (auto found = known(i)) return std::pair{i, *found};
    }
    return std::nullopt;
  }

  // The first index in [low, high) whose box satisfies `after` (which holds
  // for every later one once it holds); `high` when none does, none when the
  // provider gives no places there or the time is gone. A character without
  // a place counts as the next one with a place, or as past the end.
  template <typename Predicate>
  std::optional<std::int32_t> first_where(std::int32_t low, std::int32_t high, Predicate after) {
    while (low < high) {
      const std::vector<std::int32_t> probes = probes_between(low, high);
      if (!learn(probes)) return std::nullopt;
      std::int32_t past_failing = low, first_holding = high;
      bool any_placed = false;
      for (const std::int32_t probe : probes) {
        const auto placed = known(probe);
        if (!placed) continue;
        any_placed = true;
        if (after(*placed)) {
          first_holding = probe;
          break;
        }
        past_failing = probe + 1;
      }
      // Asked all: those left between have no place and count as the first.
      if (std::ssize(probes) == std::int64_t{high} - low) return past_failing;
      if (!any_placed) return std::nullopt;
      low = past_failing;
      high = first_holding;
    }
    return low;
  }

 private:
  std::optional<Box> known(std::int32_t index) const {
    const auto found = boxes_.find(index);
    return found != boxes_.end() ? found->second : std::nullopt;
  }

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

  const auto below = characters.first_where(0, *count, [&](const Box& b) { return b.bottom > y; });
  const auto start = below ? characters.placed_from(*below, *count) : std::nullopt;
  if (!start) return nullptr;  // below the text
  const auto [row_start, first] = *start;
  if (first.top > y || first.left > x) return nullptr;  // above, between rows, left of the row
  // Past the row's characters left of the point come those right of it,
  // then the rows below: one search finds the end of the first.
  const auto past = characters.first_where(
      row_start + 1, *count, [&](const Box& b) { return b.top >= first.bottom || b.left > x; });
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
