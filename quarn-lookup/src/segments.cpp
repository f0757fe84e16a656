#include "quarn/lookup/segments.hpp"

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

// A blank between the angle brackets of every "<<", repeated until none is
// left: a single pass turns "<<<" into "< <<", which would still open a
// marker.
std::string without_marker_openings(std::string text) {
  std::size_t at = text.find("<<");
  while (at != std::string::npos) {
    text.insert(at + 1, 1, ' ');
    at = text.find("<<", at + 2);
  }
  return text;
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
  std::string_view text = std::string_view(parser.buffer).substr(0, end);
  if (parser.current) {
    std::string_view trimmed = text::trim(text);
    if (!trimmed.empty()) output.push_back({*parser.current, std::string(trimmed)});
  } else if (!parser.seen_marker) {
    parser.preamble.append(text);
  }
  parser.current.reset();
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

std::vector<Segment> parse_segment_stream(SegmentParser& parser, std::string_view piece) {
  std::vector<Segment> output;
  if (parser.stopped) return output;
  parser.buffer.append(piece);
  std::size_t search = 0;
  while (true) {
    std::size_t open = parser.buffer.find("<<", search);
    if (open == std::string::npos) return output;
    std::size_t close = parser.buffer.find(">>", open + 2);
    if (close == std::string::npos) return output;
    search = close + 2;
    Marker marker =
        classify_marker(std::string_view(parser.buffer).substr(open + 2, close - open - 2));
    if (marker.kind == MarkerKind::None) continue;
    flush_segment(parser, open, output);
    parser.buffer.erase(0, close + 2);
    search = 0;
    if (marker.kind == MarkerKind::End) {
      parser.stopped = true;
      parser.buffer.clear();
      for (Segment& segment : preamble_segments(parser)) output.push_back(std::move(segment));
      return output;
    }
    parser.seen_marker = true;
    parser.current = marker.number;
  }
}

std::vector<Segment> finish_segment_stream(SegmentParser& parser) {
  std::vector<Segment> output;
  if (parser.stopped) return output;
  flush_segment(parser, parser.buffer.size(), output);
  for (Segment& segment : preamble_segments(parser)) output.push_back(std::move(segment));
  parser.buffer.clear();
  parser.stopped = true;
  return output;
}

}  // namespace quarn::lookup
