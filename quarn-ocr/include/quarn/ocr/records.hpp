#pragma once
// The values that OCR text assembly takes and returns, and the geometry and
// ordering rules that all of its operations share. Plain data, pure functions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/geometry.hpp"

namespace quarn::ocr {

using core::intersect;
using core::is_finite;
using core::ScreenRect;
using core::union_of;

// IEEE 754 totalOrder as a strict weak ordering: -0.0 before +0.0, NaNs at
// the ends by their sign.
bool total_order_less(double a, double b);

// Reading order of two rectangles: the higher top first, then the left edge,
// each by total_order_less.
bool top_then_left(const ScreenRect& a, const ScreenRect& b);

// One word as the text-recognition engine returned it.
struct OcrWord {
  std::string text;
  ScreenRect rect;
  bool operator==(const OcrWord&) const = default;
};

// A hit-testable piece of a reassembled line; `line` is its line's index.
struct OcrToken {
  std::string text;
  ScreenRect rect;
  std::size_t line = 0;
  bool operator==(const OcrToken&) const = default;
};

// One reassembled line: its joined text, hit-test tokens in reading order,
// the union of its words' rectangles and its position in reading order.
struct OcrTextLine {
  std::string text;
  std::vector<OcrToken> tokens;
  ScreenRect rect;
  std::size_t index = 0;
  // The screen sets the line apart from the text above it (separation.hpp):
  // it starts a paragraph of its own.
  bool separated_above = false;
  bool operator==(const OcrTextLine&) const = default;
};

// Pixel rows [top, bottom) of a picture.
struct RowSpan {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  std::uint32_t height() const { return bottom > top ? bottom - top : 0; }
  bool operator==(const RowSpan&) const = default;
};

// The capture edges that cut recognised text; empty means complete.
struct CutEdges {
  static constexpr std::uint8_t kLeft = 1;
  static constexpr std::uint8_t kRight = 2;
  static constexpr std::uint8_t kTop = 4;
  static constexpr std::uint8_t kBottom = 8;

  std::uint8_t bits = 0;

  bool empty() const { return bits == 0; }
  bool has(std::uint8_t edge) const { return (bits & edge) != 0; }
  void add(std::uint8_t edge) { bits |= edge; }
  bool operator==(const CutEdges&) const = default;
};

// "complete", or "cut " and the cut edges' names joined by "+".
std::string cut_edges_text(CutEdges cut);

// A closed range of floats.
struct ClosedRange {
  double low = 0.0;
  double high = 0.0;
  bool operator==(const ClosedRange&) const = default;
};

// How a pointer capture is widened in further passes.
struct ExpansionPolicy {
  std::size_t max_passes = 3;
  std::chrono::nanoseconds budget = std::chrono::milliseconds(1500);
  std::vector<double> horizontal_steps = {480.0, 640.0};  // pixels
  std::vector<double> vertical_steps = {4.0, 8.0};        // line heights
  double max_area = 1'000'000.0;                          // square pixels
  ClosedRange line_height_clamp = {12.0, 40.0};           // pixels

  static ExpansionPolicy defaults() { return {}; }
  bool operator==(const ExpansionPolicy&) const = default;
};

// The record notation of the policy, naming its six fields in order.
std::string debug_text(const ExpansionPolicy& policy);

// The diagnostic record of one capture pass of a pointer read.
struct OcrPassTrace {
  std::string text;
  std::chrono::nanoseconds elapsed{0};
  ScreenRect requested;
  ScreenRect captured;
  double scale = 1.0;
  std::size_t lines = 0;
  CutEdges cut;
  bool operator==(const OcrPassTrace&) const = default;
};

// Receives pieces of text; false means the write failed.
using TextSink = std::function<bool(std::string_view)>;

// Writes the traces as two text lines each, entries separated by one line
// feed. Stops at the sink's first failure and gives false.
bool format_pass_traces(std::span<const OcrPassTrace> traces, const TextSink& sink);
std::string format_pass_traces(std::span<const OcrPassTrace> traces);

}  // namespace quarn::ocr
