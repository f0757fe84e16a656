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

// The most answer text a parser holds (the segment in progress and any text
// before the first marker); past it the answer ends there.
inline constexpr std::size_t kMaxSegmentBuffer = 1 << 20;

// The parsing state of one batch's answer.
struct SegmentParser {
  explicit SegmentParser(std::optional<std::uint64_t> expected_count = std::nullopt)
      : expected(expected_count) {}

  std::optional<std::uint64_t> current;
  std::optional<std::uint64_t> expected;
  std::string buffer;
  std::size_t start = 0;       // bytes of the buffer already consumed
  std::size_t open_scan = 0;   // where the search for the next "<<" resumes
  std::size_t close_scan = 0;  // where the search for its ">>" resumes
  std::string preamble;
  bool stopped = false;
  bool seen_marker = false;
};

// The segments that this piece of the streamed answer completed.
std::vector<Segment> parse_segment_stream(SegmentParser& parser, std::string_view piece);

// The segments still held when the answer has ended.
std::vector<Segment> finish_segment_stream(SegmentParser& parser);

// Ends the current segment, the buffer's text from `start` to byte `end` (or
// adds that text to the preamble when no marker has been seen).
void flush_segment(SegmentParser& parser, std::size_t end, std::vector<Segment>& output);

// An answer that ignored the markers but kept one line per segment.
std::vector<Segment> preamble_segments(SegmentParser& parser);

}  // namespace quarn::lookup
