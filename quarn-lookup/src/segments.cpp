#include "segments.hpp"

#include <charconv>

#include "quarn/base/utf8.hpp"

namespace quarn::lookup {
namespace {

// The text on one line: runs of white space (line breaks included) become one
// blank, with none at either end.
std::string single_line(std::string_view text) {
  std::string out;
  std::size_t word_start = 0;
  bool in_word = false;
  auto end_word = [&](std::size_t end) {
    if (!out.empty()) out.push_back(' ');
    out.append(text.substr(word_start, end - word_start));
  };
  text::for_each_scalar(text, [&](char32_t scalar, std::size_t offset, std::size_t) {
    bool blank = text::is_white_space(scalar);
    if (blank && in_word) end_word(offset);
    if (!blank && !in_word) word_start = offset;
    in_word = !blank;
  });
  if (in_word) end_word(text.size());
  return out;
}

// A blank between every two adjacent "<", so that no "<<" is left to open a
// marker ("<<<" becomes "< < <").
std::string without_marker_openings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '<' && !out.empty() && out.back() == '<') out.push_back(' ');
    out.push_back(c);
  }
  return out;
}

enum class MarkerKind { None, Segment, End };

struct Marker {
  MarkerKind kind = MarkerKind::None;
  std::uint64_t number = 0;
};

Marker classify_marker(std::string_view inner) {
  bool digits = !inner.empty();
  for (char c : inner) digits = digits && c >= '0' && c <= '9';
  if (digits) {
    std::uint64_t number = 0;
    auto [end, error] = std::from_chars(inner.data(), inner.data() + inner.size(), number);
    if (error != std::errc() || end != inner.data() + inner.size()) return {MarkerKind::End};
    return {MarkerKind::Segment, number};
  }
  if (text::ascii_equal_ignore_case(inner, "terms")) return {MarkerKind::End};
  return {};
}

}  // namespace

std::string segment_request_text(const std::vector<std::string>& segments) {
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out.append("<<").append(std::to_string(i)).append(">> ");
    out.append(without_marker_openings(single_line(segments[i])));
  }
  return out;
}

void flush_segment(SegmentParser& parser, std::size_t end, std::vector<Segment>& output) {
  std::string_view text = std::string_view(parser.buffer).substr(parser.start, end - parser.start);
  if (parser.current) {
    std::string_view trimmed = text::trim(text);
    if (!trimmed.empty()) output.push_back({*parser.current, std::string(trimmed)});
  } else if (!parser.seen_marker) {
    parser.preamble.append(text);
  }
  parser.current.reset();
  parser.start = end;
}

std::vector<Segment> preamble_segments(SegmentParser& parser) {
  std::string preamble = std::move(parser.preamble);
  parser.preamble.clear();
  if (parser.seen_marker || !parser.expected) return {};
  std::vector<Segment> lines;
  std::string_view rest = preamble;
  while (!rest.empty()) {
    std::size_t line_feed = rest.find('\n');
    std::string_view line = rest.substr(0, line_feed);
    rest = line_feed == std::string_view::npos ? std::string_view() : rest.substr(line_feed + 1);
    std::string_view trimmed = text::trim(line);  // also drops a "\r" before the "\n"
    if (!trimmed.empty()) lines.push_back({lines.size(), std::string(trimmed)});
  }
  if (lines.size() != *parser.expected) return {};
  return lines;
}

namespace {

// Drops the consumed text from the buffer, keeping the scan positions on the
// same bytes.
void compact(SegmentParser& parser) {
  parser.buffer.erase(0, parser.start);
  parser.open_scan -= std::min(parser.open_scan, parser.start);
  parser.close_scan -= std::min(parser.close_scan, parser.start);
  parser.start = 0;
}

// A peer that never closes a marker, or sends one endless segment, ends the
// answer instead of growing the buffer.
void stop_when_overfull(SegmentParser& parser) {
  if (parser.buffer.size() + parser.preamble.size() <= kMaxSegmentBuffer) return;
  parser.stopped = true;
  parser.buffer.clear();
  parser.preamble.clear();
  parser.current.reset();
}

}  // namespace

std::vector<Segment> parse_segment_stream(SegmentParser& parser, std::string_view piece) {
  std::vector<Segment> output;
  if (parser.stopped) return output;
  parser.buffer.append(piece);
  // Each byte is looked at once for "<<" and once for ">>": the positions of
  // the last scans survive between pieces.
  while (true) {
    const std::size_t open = parser.buffer.find("<<", parser.open_scan);
    if (open == std::string::npos) {
      // A "<" at the end may begin a "<<" with the next piece.
      parser.open_scan = std::max(
          parser.start, parser.buffer.size() - std::min<std::size_t>(parser.buffer.size(), 1));
      break;
    }
    parser.open_scan = open;
    const std::size_t close = parser.buffer.find(">>", std::max(open + 2, parser.close_scan));
    if (close == std::string::npos) {
      parser.close_scan = std::max(open + 2, parser.buffer.size() - 1);
      break;
    }
    // A stray "<<" in the text before a marker must not hide it: the marker
    // opens at the last "<<" before its ">>".
    const std::size_t marker_open = parser.buffer.rfind("<<", close - 2);
    parser.open_scan = close + 2;
    parser.close_scan = 0;
    Marker marker = classify_marker(
        std::string_view(parser.buffer).substr(marker_open + 2, close - marker_open - 2));
    if (marker.kind == MarkerKind::None) continue;
    flush_segment(parser, marker_open, output);
    parser.start = close + 2;
    if (marker.kind == MarkerKind::End) {
      parser.stopped = true;
      parser.buffer.clear();
      for (Segment& segment : preamble_segments(parser)) output.push_back(std::move(segment));
      return output;
    }
    parser.seen_marker = true;
    parser.current = marker.number;
  }
  compact(parser);
  stop_when_overfull(parser);
  return output;
}

std::vector<Segment> finish_segment_stream(SegmentParser& parser) {
  std::vector<Segment> output;
  if (parser.stopped) return output;
  flush_segment(parser, parser.buffer.size(), output);
  parser.start = 0;
  for (Segment& segment : preamble_segments(parser)) output.push_back(std::move(segment));
  parser.buffer.clear();
  parser.stopped = true;
  return output;
}

}  // namespace quarn::lookup
