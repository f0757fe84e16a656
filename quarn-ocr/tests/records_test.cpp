#include "quarn/ocr/records.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quarn::ocr {
namespace {

using std::chrono::nanoseconds;

TEST(CutEdges, TextNamesTheCutEdgesInFixedOrder) {
  const std::pair<std::uint8_t, const char*> cases[] = {
      {0, "complete"},
      {CutEdges::kRight, "cut right"},
      {CutEdges::kLeft | CutEdges::kBottom, "cut left+bottom"},
      {CutEdges::kBottom | CutEdges::kTop, "cut top+bottom"},
      {15, "cut left+right+top+bottom"},
  };
  for (const auto& [bits, text] : cases) EXPECT_EQ(cut_edges_text(CutEdges{bits}), text);
}

TEST(ExpansionPolicy, DefaultsAndTheirDebugNotation) {
  const ExpansionPolicy policy = ExpansionPolicy::defaults();
  EXPECT_EQ(policy.max_passes, 3u);
  EXPECT_EQ(policy.budget, nanoseconds(1'500'000'000));
  EXPECT_EQ(policy.horizontal_steps, (std::vector<double>{480.0, 640.0}));
  EXPECT_EQ(policy.vertical_steps, (std::vector<double>{4.0, 8.0}));
  EXPECT_EQ(policy.max_area, 1'000'000.0);
  EXPECT_EQ(policy.line_height_clamp, (ClosedRange{12.0, 40.0}));
  EXPECT_EQ(debug_text(policy),
            "ExpansionPolicy { max_passes: 3, budget: 1.5s, horizontal_steps: [480.0, 640.0], "
            "vertical_steps: [4.0, 8.0], max_area: 1000000.0, line_height_clamp: 12.0..=40.0 }");

  ExpansionPolicy other = policy;
  other.max_passes = 2;
  other.budget = std::chrono::milliseconds(250);
  other.horizontal_steps = {};
  other.vertical_steps = {2.5};
  EXPECT_EQ(debug_text(other),
            "ExpansionPolicy { max_passes: 2, budget: 250ms, horizontal_steps: [], "
            "vertical_steps: [2.5], max_area: 1000000.0, line_height_clamp: 12.0..=40.0 }");
}

OcrPassTrace trace(std::string text, nanoseconds elapsed, ScreenRect requested, ScreenRect captured,
                   double scale, std::size_t lines, std::uint8_t cut) {
  return {std::move(text), elapsed, requested, captured, scale, lines, CutEdges{cut}};
}

TEST(PassTraces, EachTraceIsTwoLinesAndNoLineFeedEndsTheList) {
  const std::vector<OcrPassTrace> traces = {
      trace("The cat sat.", std::chrono::milliseconds(42), {0, 0, 640, 160}, {0, 0, 640, 160}, 1.0,
            3, CutEdges::kRight),
      trace("", nanoseconds(1'500'000'000), {0, 0, 1120, 160}, {0, 0, 560.4, 80.2}, 2.0, 0, 0),
  };
  EXPECT_EQ(format_pass_traces(traces),
            "pass 1: 640\u00D7160 \u2192 640\u00D7160 scale 1.0, 3 lines, 42 ms, cut right\n"
            "  \"The cat sat.\"\n"
            "pass 2: 1120\u00D7160 \u2192 560\u00D780 scale 2.0, 0 lines, 1500 ms, complete\n"
            "  \"\"");
  EXPECT_EQ(format_pass_traces({}), "");
}

TEST(PassTraces, TheSinksFailureEndsTheWriting) {
  const std::vector<OcrPassTrace> traces(3, trace("x", {}, {}, {}, 1.0, 1, 0));
  int writes = 0;
  const bool written = format_pass_traces(traces, [&](std::string_view) { return ++writes < 2; });
  EXPECT_FALSE(written);
  EXPECT_EQ(writes, 2);
}

TEST(TotalOrder, SortsSignedZerosAndNaNsToTheirPlaces) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {nan, 1.0, -0.0, -nan, 0.0, -inf, inf, -1.0};
  std::sort(values.begin(), values.end(), total_order_less);
  EXPECT_TRUE(std::isnan(values[0]) && std::signbit(values[0]));
  EXPECT_EQ(values[1], -inf);
  EXPECT_EQ(values[2], -1.0);
  EXPECT_TRUE(values[3] == 0.0 && std::signbit(values[3]));
  EXPECT_TRUE(values[4] == 0.0 && !std::signbit(values[4]));
  EXPECT_EQ(values[5], 1.0);
  EXPECT_EQ(values[6], inf);
  EXPECT_TRUE(std::isnan(values[7]) && !std::signbit(values[7]));
  EXPECT_FALSE(total_order_less(nan, nan));
}

TEST(Geometry, UnionIgnoresNaNsAndIntersectionKeepsZeroSizes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const ScreenRect rects[] = {{10, 20, 30, 40}, {nan, 0, 5, 5}, {50, 30, 10, 5}};
  EXPECT_EQ(union_of(rects), (ScreenRect{10, 0, 50, 60}));
  EXPECT_EQ(union_of(std::span<const ScreenRect>{}), ScreenRect{});
  EXPECT_EQ(union_of(ScreenRect{0, 0, -5, 10}, ScreenRect{0, 0, -2, 10}),
            (ScreenRect{0, 0, 0, 10}));

  EXPECT_EQ(intersect({0, 0, 10, 10}, {5, 5, 10, 10}), (ScreenRect{5, 5, 5, 5}));
  EXPECT_EQ(intersect({0, 0, 10, 10}, {10, 0, 10, 10}), (ScreenRect{10, 0, 0, 10}));
  EXPECT_EQ(intersect({0, 0, 10, 10}, {11, 0, 10, 10}), std::nullopt);
  EXPECT_EQ(intersect({0, 0, 10, 10}, {0, 12, 10, 10}), std::nullopt);
}

}  // namespace
}  // namespace quarn::ocr
