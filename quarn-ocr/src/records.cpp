/*
 * Orders floating-point values for the sorting code and renders OCR records as readable text. The
 * comparisons rest on an integer key, so they also give NaN a fixed place. The debug helpers build
 * the notation of an expansion policy, while pass traces are formatted entry by entry and handed
 * to a sink that can stop the output.
 */
#include "quarn/ocr/records.hpp"

#include <bit>
#include <cmath>

#include <fmt/format.h>

namespace quarn::ocr {
namespace {

// Maps a double onto a signed integer whose order is IEEE totalOrder.
std::int64_t total_order_key(double value) {
  // For a negative value the shifted mask sets all bits but the sign, so the XOR reverses the
  // order of magnitudes; positive values stay as they are. -0.0 becomes -1 and 0.0 stays 0, so
  // -0.0 sorts first.
  auto bits = std::bit_cast<std::int64_t>(value);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

// Rust-like debug notation of a float: the shortest form, with ".0" when it
// reads as an integer.
std::string debug_float(double value) {
  std::string text = fmt::format("{}", value);
  // The "n" catches both "nan" and "inf", which must not get a suffix; 2 becomes "2.0".
  if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
  return text;
}

std::string debug_list(const std::vector<double>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) text += ", ";
    text += debug_float(values[i]);
  }
  return text + "]";
}

// Seconds with the fraction's trailing zeros dropped: "1.5s", "2s"; below a
// second in ms, µs or ns the same way.
std::string debug_duration(std::chrono::nanoseconds duration) {
  const std::int64_t nanos = duration.count();
  struct Unit {
    std::int64_t size;
    int digits;
    const char* name;
  };
  const Unit units[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00B5s"}};
  const bool negative = nanos < 0;
  // Negated in unsigned arithmetic, because the smallest 64-bit value has no positive counterpart
  // and would overflow.
  const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(nanos) : nanos;
  for (const Unit& unit : units) {
    const auto size = static_cast<std::uint64_t>(unit.size);
    if (magnitude < size) continue;
    std::string text = fmt::format("{}{}", negative ? "-" : "", magnitude / size);
    // Padding keeps the leading zeros: 1050000 ns leaves 50000, written "050000" and trimmed to
    // "05", giving "1.05ms" rather than "1.5ms".
    std::string fraction = fmt::format("{:0{}}", magnitude % size, unit.digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
    return text + unit.name;
  }
  // Only magnitudes below 1000 get here, zero included, which prints as "0ns".
  return fmt::format("{}ns", nanos);
}

double milliseconds_of(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  const auto nanos = duration - seconds;
  return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
}

}  // namespace

// A strict order over all doubles, so it is a valid sort comparator where plain `<` would fail on
// NaN.
bool total_order_less(double a, double b) {
  return total_order_key(a) < total_order_key(b);
}

bool top_then_left(const ScreenRect& a, const ScreenRect& b) {
  if (total_order_less(a.top(), b.top())) return true;
  if (total_order_less(b.top(), a.top())) return false;
  return total_order_less(a.left(), b.left());
}

// Edges appear in the table's fixed order, whatever order they were added in, as in "cut
// left+bottom".
std::string cut_edges_text(CutEdges cut) {
  if (cut.empty()) return "complete";
  struct Named {
    std::uint8_t edge;
    const char* name;
  };
  const Named names[] = {{CutEdges::kLeft, "left"},
                         {CutEdges::kRight, "right"},
                         {CutEdges::kTop, "top"},
                         {CutEdges::kBottom, "bottom"}};
  std::string text = "cut ";
  bool first = true;
  for (const Named& named : names) {
    if (!cut.has(named.edge)) continue;
    if (!first) text += "+";
    text += named.name;
    first = false;
  }
  return text;
}

std::string debug_text(const ExpansionPolicy& policy) {
  return fmt::format(
      "ExpansionPolicy {{ max_passes: {}, budget: {}, horizontal_steps: {}, vertical_steps: {}, "
      "max_area: {}, line_height_clamp: {}..={} }}",
      policy.max_passes, debug_duration(policy.budget), debug_list(policy.horizontal_steps),
      debug_list(policy.vertical_steps), debug_float(policy.max_area),
      debug_float(policy.line_height_clamp.low), debug_float(policy.line_height_clamp.high));
}

// Stops and returns false as soon as the sink refuses an entry. The line break leads every entry
// but the first, so the output has none at its end.
bool format_pass_traces(std::span<const OcrPassTrace> traces, const TextSink& sink) {
  for (std::size_t i = 0; i < traces.size(); ++i) {
    const OcrPassTrace& trace = traces[i];
    const std::string entry = fmt::format(
        "{}pass {}: {:.0f}\u00D7{:.0f} \u2192 {:.0f}\u00D7{:.0f} scale {:.1f}, {} lines, {:.0f} "
        "ms, {}\n  \"{}\"",
        i == 0 ? "" : "\n", i + 1, trace.requested.width, trace.requested.height,
        trace.captured.width, trace.captured.height, trace.scale, trace.lines,
        milliseconds_of(trace.elapsed), cut_edges_text(trace.cut), trace.text);
    if (!sink(entry)) return false;
  }
  return true;
}

std::string format_pass_traces(std::span<const OcrPassTrace> traces) {
  std::string text;
  // This sink always accepts, so the returned flag carries no information here.
  format_pass_traces(traces, [&text](std::string_view piece) {
    text += piece;
    return true;
  });
  return text;
}

}  // namespace quarn::ocr
