#pragma once
// The numbered-segment format of page translation: the request text of one
// batch, and the incremental parser that cuts the streamed answer back into
// numbered segments as it arrives.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::lookup {

// One line per segment: "<<" number ">> " and the segment's text on one line
// with single blanks. No "<<" survives inside a text, so a segment cannot
// forge a marker of its own.
std::string segment_request_text(const std::vector<std::string>& segments);

struct Segment {
  std::uint64_t number = 0;
  std::string text;
  bool operator==(const Segment&) const = default;
};

// The parsing state of one batch's answer.
struct SegmentParser {
  explicit SegmentParser(std::optional<std::uint64_t> expected_count = std::nullopt)
      : expected(expected_count) {}

  std::optional<std::uint64_t> current;
  std::optional<std::uint64_t> expected;
  std::string buffer;
  std::string preamble;
  bool stopped = false;
  bool seen_marker = false;
};

// The segments that this piece of the streamed answer completed.
std::vector<Segment> parse_segment_stream(SegmentParser& parser, std::string_view piece);

// The segments still held when the answer has ended.
std::vector<Segment> finish_segment_stream(SegmentParser& parser);

// Ends the current segment at byte `end` of the buffer (or adds the text
// before it to the preamble when no marker has been seen).
void flush_segment(SegmentParser& parser, std::size_t end, std::vector<Segment>& output);

// An answer that ignored the markers but kept one line per segment.
std::vector<Segment> preamble_segments(SegmentParser& parser);

}  // namespace quarn::lookup
