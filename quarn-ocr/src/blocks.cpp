#include "quarn/ocr/blocks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "chars.hpp"
#include "pixels.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::ocr {
namespace {

// ---- Blocks -------------------------------------------------------------

// Blocks whose tops are closer than this are read left to right.
constexpr double kRowTolerance = 1.0;

std::u32string scalars_of(std::string_view text) {
  std::u32string scalars;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) { scalars += c; });
  return scalars;
}

bool is_bullet(char32_t c) {
  static constexpr std::u32string_view kBullets =
      U"\u2022\u25E6\u25AA\u2023\u00B7\u2013\u2014*"
      U"\u2713\u2610\u2611";
  return kBullets.find(c) != std::u32string_view::npos;
}

bool is_ascii_digit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// "1. ", "12) ", "a. ", "b) ": one or two digits or a single alphanumeric
// character, a full stop or closing parenthesis, and a space.
bool starts_with_marker(std::u32string_view text) {
  const std::size_t window = std::min<std::size_t>(text.size(), 4);
  const std::size_t mark = text.substr(0, window).find_first_of(U".)");
  if (mark != 1 && mark != 2) return false;
  if (mark + 1 >= window || text[mark + 1] != U' ') return false;
  const std::u32string_view before = text.substr(0, mark);
  if (std::all_of(before.begin(), before.end(), is_ascii_digit)) return true;
  return before.size() == 1 && chars::is_alphanumeric(before[0]);
}

bool starts_list_item(std::string_view line_text) {
  const std::u32string text = scalars_of(text::trim_start(line_text));
  if (text.empty()) return false;
  if (is_bullet(text[0])) return true;
  if (text.starts_with(U"- ")) return true;
  return starts_with_marker(text);
}

bool is_closing_mark(char32_t c) {
  static constexpr std::u32string_view kClosing =
      U"\"')]}\u00BB\u2019\u201D\u203A\u3009\u300B\u300D\u300F\u3011";
  return kClosing.find(c) != std::u32string_view::npos;
}

bool is_sentence_mark(char32_t c) {
  static constexpr std::u32string_view kMarks =
      U".!?:\u2026\u3002\uFF01\uFF1F\uFF1A\u061F\u06D4\u0964\u0965";
  return kMarks.find(c) != std::u32string_view::npos;
}

// Whether the line ends a sentence: a sentence mark, then only closing marks.
// Unlike running text, a colon counts here (a label or a lead-in).
bool ends_block_sentence(std::string_view line_text) {
  const std::u32string text = scalars_of(text::trim_end(line_text));
  std::size_t end = text.size();
  while (end > 0 && is_closing_mark(text[end - 1])) --end;
  return end > 0 && is_sentence_mark(text[end - 1]);
}

struct Group {
  std::vector<OcrTextLine> lines;
  double widest = 0.0;
};

// The gap between the group's last line and `line` when `line` may join it.
std::optional<double> joining_gap(const Group& group, const OcrTextLine& line) {
  const ScreenRect& last = group.lines.back().rect;
  const ScreenRect& next = line.rect;
  const double min_h = std::fmin(last.height, next.height);
  const double max_h = std::fmax(last.height, next.height);
  if (!(min_h > 0.0)) return std::nullopt;
  if (!(max_h / min_h <= 1.35)) return std::nullopt;
  const double gap = next.top() - last.bottom();
  if (!(-0.5 * min_h < gap && gap < 0.75 * min_h)) return std::nullopt;
  const double overlap =
      std::fmin(last.right(), next.right()) - std::fmax(last.left(), next.left());
  if (!(overlap > 0.5 * std::fmin(last.width, next.width))) return std::nullopt;
  const double reach = 1.5 * min_h;
  const bool edge_lines_up = std::abs(next.left() - last.left()) < reach ||
                             std::abs(next.centre_x() - last.centre_x()) < reach ||
                             std::abs(next.right() - last.right()) < reach;
  if (!edge_lines_up) return std::nullopt;
  const bool paragraph_ends =
      last.width < 0.7 * group.widest && ends_block_sentence(group.lines.back().text);
  if (paragraph_ends) return std::nullopt;
  return gap;
}

// How far down a group can take another line: a line must start less than
// three quarters of the smaller (so of the last line's) height below the last
// line's bottom.
double reach_of(const Group& group) {
  const ScreenRect& last = group.lines.back().rect;
  return last.bottom() + 0.75 * last.height;
}

std::vector<Group> group_lines(std::vector<OcrTextLine> sorted) {
  std::vector<Group> groups;
  // The groups that may still take a line. Lines come by their tops, so a
  // group whose reach lies above a line's top can take no later line either
  // (until a line joins it, and none can): dropping those keeps the search
  // near the current line rather than over every group so far.
  std::vector<std::size_t> open;
  for (OcrTextLine& line : sorted) {
    const double top = line.rect.top();
    if (std::isfinite(top)) {
      std::erase_if(open, [&](std::size_t g) { return !(reach_of(groups[g]) > top); });
    }
    std::optional<std::size_t> best;
    double best_gap = 0.0;
    if (!starts_list_item(line.text)) {
      for (std::size_t g : open) {
        const auto gap = joining_gap(groups[g], line);
        if (gap && (!best || *gap < best_gap)) {
          best = g;
          best_gap = *gap;
        }
      }
    }
    if (!best) {
      best = groups.size();
      groups.emplace_back();
      groups.back().widest = line.rect.width;
      open.push_back(*best);
    }
    Group& group = groups[*best];
    group.widest = std::fmax(group.widest, line.rect.width);
    group.lines.push_back(std::move(line));
  }
  return groups;
}

bool lines_top_then_left(const OcrTextLine& a, const OcrTextLine& b) {
  return top_then_left(a.rect, b.rect);
}

// Reading order of blocks. The pairwise rule: two blocks whose tops differ by
// less than the tolerance are read left to right, others top to bottom (the
// earlier block first where the rule sees no difference). The rule orders
// every pair but is not transitive: near tops can chain into a circle (a row
// rising to the right). So the rule is taken as a tournament: its strongly
// connected parts come out in the rule's order, which keeps every pair the
// rule orders without contradiction as it says; the blocks inside one part
// (a circle, necessarily a chain of near tops) are read left to right as one
// row, the earlier first at equal lefts. The final sort key is a plain tuple,
// so sorting is always consistent.
class ReadingRule {
 public:
  explicit ReadingRule(const std::vector<TextBlock>& blocks) : blocks_(blocks) {}

  static bool near(double a, double b) { return std::fabs(a - b) < kRowTolerance; }
  double top(std::size_t i) const { return blocks_[i].rect.top(); }
  double left(std::size_t i) const { return blocks_[i].rect.left(); }
  // Between near blocks: the left one, then the earlier one.
  bool left_first(std::size_t a, std::size_t b) const {
    if (total_order_less(left(a), left(b))) return true;
    if (total_order_less(left(b), left(a))) return false;
    return a < b;
  }

 private:
  const std::vector<TextBlock>& blocks_;
};

// Counts of inserted ranks, for "how many in the window rank above this one".
class RankCounter {
 public:
  explicit RankCounter(std::size_t size) : tree_(size + 1, 0) {}
  void add(std::size_t rank, int delta) {
    for (std::size_t i = rank + 1; i < tree_.size(); i += i & (~i + 1)) tree_[i] += delta;
  }
  std::size_t at_or_below(std::size_t rank) const {
    long sum = 0;
    for (std::size_t i = rank + 1; i > 0; i -= i & (~i + 1)) sum += tree_[i];
    return static_cast<std::size_t>(sum);
  }

 private:
  std::vector<long> tree_;
};

// How many blocks the rule reads after each block (its wins in the tournament).
// Sorted by top, the blocks near one block form a sliding window; the rule
// reads a block before every later block outside its window and before the
// blocks in its window that lie further right.
std::vector<std::size_t> wins_of(const ReadingRule& rule, const std::vector<std::size_t>& by_top) {
  const std::size_t n = by_top.size();
  std::vector<std::size_t> by_left = by_top;
  std::sort(by_left.begin(), by_left.end(),
            [&](std::size_t a, std::size_t b) { return rule.left_first(a, b); });
  std::vector<std::size_t> rank(n);
  for (std::size_t r = 0; r < n; ++r) rank[by_left[r]] = r;

  std::vector<std::size_t> wins(n, 0);
  RankCounter window(n);
  std::size_t low = 0, high = 0;  // window [low, high) of positions in by_top
  for (std::size_t p = 0; p < n; ++p) {
    const double top = rule.top(by_top[p]);
    while (high < n && (high <= p || ReadingRule::near(top, rule.top(by_top[high])))) {
      window.add(rank[by_top[high++]], 1);
    }
    while (low < p && !ReadingRule::near(rule.top(by_top[low]), top)) {
      window.add(rank[by_top[low++]], -1);
    }
    const std::size_t further_right = (high - low) - window.at_or_below(rank[by_top[p]]);
    wins[by_top[p]] = (n - high) + further_right;
  }
  return wins;
}

void order_for_reading(std::vector<TextBlock>& blocks) {
  const std::size_t n = blocks.size();
  const ReadingRule rule(blocks);
  std::vector<std::size_t> by_top(n);
  std::iota(by_top.begin(), by_top.end(), 0);
  std::stable_sort(by_top.begin(), by_top.end(), [&](std::size_t a, std::size_t b) {
    return total_order_less(rule.top(a), rule.top(b));
  });
  const std::vector<std::size_t> wins = wins_of(rule, by_top);

  // In a tournament a block of an earlier strongly connected part wins more
  // often than any block of a later one; the first k blocks by wins form
  // whole parts exactly when they win every game against the rest.
  std::vector<std::size_t> by_wins = by_top;
  std::stable_sort(by_wins.begin(), by_wins.end(),
                   [&](std::size_t a, std::size_t b) { return wins[a] > wins[b]; });
  std::vector<std::size_t> part(n, 0);
  std::size_t current = 0, won = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    part[by_wins[k - 1]] = current;
    won += wins[by_wins[k - 1]];
    if (won == k * (k - 1) / 2 + k * (n - k)) ++current;
  }

  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (part[a] != part[b]) return part[a] < part[b];
    return rule.left_first(a, b);
  });
  std::vector<TextBlock> ordered;
  ordered.reserve(n);
  for (std::size_t i : order) ordered.push_back(std::move(blocks[i]));
  blocks = std::move(ordered);
}

double median_height(const std::vector<OcrTextLine>& lines) {
  std::vector<double> heights;
  heights.reserve(lines.size());
  for (const OcrTextLine& line : lines) heights.push_back(line.rect.height);
  std::sort(heights.begin(), heights.end(), total_order_less);
  return heights[heights.size() / 2];
}

BlockAlignment alignment_of(const std::vector<OcrTextLine>& lines, bool rtl) {
  if (lines.size() == 1) return rtl ? BlockAlignment::Trailing : BlockAlignment::Leading;
  struct Spread {
    double low, high;
    void take(double value) {
      low = std::fmin(low, value);
      high = std::fmax(high, value);
    }
    double size() const { return high - low; }
  };
  const ScreenRect& first = lines.front().rect;
  Spread left{first.left(), first.left()};
  Spread centre{first.centre_x(), first.centre_x()};
  Spread right{first.right(), first.right()};
  for (const OcrTextLine& line : lines) {
    left.take(line.rect.left());
    centre.take(line.rect.centre_x());
    right.take(line.rect.right());
  }
  const double l = left.size(), c = centre.size(), r = right.size();
  if (l > c && r > c) return BlockAlignment::Center;
  if (l > r) return BlockAlignment::Trailing;
  return BlockAlignment::Leading;
}

// ---- Colours ------------------------------------------------------------

double luma(const Rgb& colour) {
  return (0.2126 * colour.red + 0.7152 * colour.green + 0.0722 * colour.blue) / 255.0;
}

// Calls visit(p) for p = start, start + step, ... while p < end. Steps are
// counted in integers so that the walk ends even where adding the step to a
// huge coordinate would not change it.
template <typename Visit>
void walk(double start, double length, double step, Visit&& visit) {
  const double end = start + length;
  for (std::uint64_t k = 0;; ++k) {
    const double advance = k == 0 ? 0.0 : static_cast<double>(k) * step;
    if (!(advance < length)) return;
    const double position = start + advance;
    if (!(position < end)) return;
    visit(position);
  }
}

void add_sample(std::vector<Rgb>& samples, const core::BgraImage& picture, double px, double py) {
  if (auto colour = pixels::sample(picture, px, py)) samples.push_back(*colour);
}

std::vector<Rgb> ring_samples(const core::BgraImage& picture, const ScreenRect& rect) {
  const double x = rect.x, y = rect.y, w = rect.width, h = rect.height;
  const double offset = std::fmax(0.35 * h, 2.0);
  std::vector<Rgb> samples;
  samples.reserve(64);
  walk(x, w, std::fmax(w / 24.0, 1.0), [&](double px) {
    add_sample(samples, picture, px, y - offset);
    add_sample(samples, picture, px, y + h + offset);
  });
  walk(y, h, std::fmax(h / 6.0, 1.0), [&](double py) {
    add_sample(samples, picture, x - offset, py);
    add_sample(samples, picture, x + w + offset, py);
  });
  return samples;
}

std::vector<Rgb> inner_samples(const core::BgraImage& picture, const ScreenRect& rect) {
  std::vector<Rgb> samples;
  samples.reserve(13 * 61);
  const double column_step = std::fmax(rect.width / 60.0, 1.0);
  walk(rect.y, rect.height, std::fmax(rect.height / 12.0, 1.0), [&](double py) {
    walk(rect.x, rect.width, column_step, [&](double px) { add_sample(samples, picture, px, py); });
  });
  return samples;
}

// The median of the tenth (at least one) of the samples that differ most
// from the background. Equal distances keep the row-by-row order, as a
// stable sort by distance would; distances are small integers, so the
// cut-off distance is found by counting instead of sorting.
std::optional<Rgb> text_candidate(const std::vector<Rgb>& inner, const Rgb& background) {
  if (inner.empty()) return std::nullopt;
  const std::size_t wanted = std::max<std::size_t>(inner.size() / 10, 1);
  std::array<std::size_t, 766> per_distance{};
  for (const Rgb& colour : inner) ++per_distance[pixels::distance(colour, background)];
  int cut_off = 765;
  std::size_t farther = 0;  // samples strictly farther than the cut-off
  while (farther + per_distance[cut_off] < wanted) farther += per_distance[cut_off--];
  std::size_t at_cut_off = wanted - farther;
  std::vector<Rgb> farthest;
  farthest.reserve(wanted);
  for (const Rgb& colour : inner) {
    const int d = pixels::distance(colour, background);
    if (d > cut_off) {
      farthest.push_back(colour);
    } else if (d == cut_off && at_cut_off > 0) {
      farthest.push_back(colour);
      --at_cut_off;
    }
  }
  return median_color(farthest);
}

}  // namespace

const char* alignment_name(BlockAlignment alignment) {
  switch (alignment) {
    case BlockAlignment::Leading:
      return "leading";
    case BlockAlignment::Center:
      return "center";
    case BlockAlignment::Trailing:
      return "trailing";
  }
  return "leading";
}

TextBlock build_text_block(std::vector<OcrTextLine> group) {
  TextBlock block;
  if (group.empty()) return block;
  if (group.size() == 1) {
    block.rect = group.front().rect;
  } else {
    std::vector<ScreenRect> rects;
    rects.reserve(group.size());
    for (const OcrTextLine& line : group) rects.push_back(line.rect);
    block.rect = union_of(rects);
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    if (i > 0) block.text += '\n';
    block.text += text::trim(group[i].text);
  }
  block.line_height = median_height(group);
  block.rtl = chars::starts_with_rtl_letter(block.text);
  block.alignment = alignment_of(group, block.rtl);
  block.lines = std::move(group);
  return block;
}

std::vector<TextBlock> layout_blocks(std::span<const OcrTextLine> lines) {
  std::vector<OcrTextLine> kept;
  for (const OcrTextLine& line : lines) {
    if (!text::is_blank(line.text)) kept.push_back(line);
  }
  std::stable_sort(kept.begin(), kept.end(), lines_top_then_left);
  std::vector<TextBlock> blocks;
  for (Group& group : group_lines(std::move(kept))) {
    blocks.push_back(build_text_block(std::move(group.lines)));
  }
  order_for_reading(blocks);
  return blocks;
}

std::optional<Rgb> median_color(std::span<const Rgb> colours) {
  if (colours.empty()) return std::nullopt;
  // Counting per channel: the value at index n/2 of each sorted channel.
  std::array<std::array<std::size_t, 256>, 3> counts{};
  for (const Rgb& colour : colours) {
    ++counts[0][colour.red];
    ++counts[1][colour.green];
    ++counts[2][colour.blue];
  }
  const std::size_t wanted = colours.size() / 2;
  auto value_at = [wanted](const std::array<std::size_t, 256>& channel) {
    std::size_t seen = 0;
    for (std::size_t value = 0; value < channel.size(); ++value) {
      seen += channel[value];
      if (seen > wanted) return static_cast<std::uint8_t>(value);
    }
    return std::uint8_t{255};
  };
  return Rgb{value_at(counts[0]), value_at(counts[1]), value_at(counts[2])};
}

BlockColors block_colors(const core::BgraImage& picture, const ScreenRect& rect) {
  const std::vector<Rgb> ring = ring_samples(picture, rect);
  const auto median = median_color(ring);
  if (!median) return BlockColors{{255, 255, 255}, {0, 0, 0}, false};
  const Rgb background = *median;
  const auto close = std::count_if(ring.begin(), ring.end(),
                                   [&](const Rgb& c) { return pixels::is_close(c, background); });
  BlockColors colours;
  colours.background = background;
  colours.busy = 0.7 * static_cast<double>(ring.size()) > static_cast<double>(close);

  const Rgb fallback = luma(background) > 0.5 ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
  const auto candidate = text_candidate(inner_samples(picture, rect), background);
  const bool candidate_reads = candidate &&
                               pixels::distance(*candidate, background) >= pixels::kCloseDistance &&
                               std::abs(luma(*candidate) - luma(background)) >= 0.3;
  colours.text = candidate_reads ? *candidate : fallback;
  return colours;
}

}  // namespace quarn::ocr
