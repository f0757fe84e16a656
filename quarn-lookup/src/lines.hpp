#pragma once
// Cutting a streamed response body into lines, and picking the JSON object
// out of a Server-Sent Events "data:" line.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quarn/base/error.hpp"
#include "quarn/base/task.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

// The received bytes of one response body that are not yet returned as lines.
// A line feed ends a line and one carriage return before it is dropped; the
// chunk boundaries do not matter. Each byte is searched for a line feed once.
class BodyLines {
 public:
  // Appends the next data chunk of the body.
  void push(std::string_view chunk);

  // The next complete line in the buffer, decoded as UTF-8 with every invalid
  // sequence replaced by U+FFFD; none when no line feed is buffered.
  std::optional<std::string> take_buffered_line();

  // Marks the body as ended. Gives the buffered rest as the last line (one
  // trailing carriage return dropped) when anything is left, else none.
  std::optional<std::string> finish();

  bool finished() const { return finished_; }
  // Bytes received and not yet returned as lines.
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;    // bytes before it were already returned
  std::size_t scanned_ = 0;  // bytes from start_ known to hold no line feed
  bool finished_ = false;
};

// The longest line a response may send; a longer one fails the read, so a
// peer cannot grow the buffer without end.
inline constexpr std::size_t kMaxBodyLine = 1 << 20;

// The next line of a streamed response: a line, none at the end of the body,
// or the failure that stopped reading it (buffered bytes are kept; a line
// longer than `kMaxBodyLine` is a transport failure).
Task<Result<std::optional<std::string>, net::HttpError>> next_body_line(BodyLines& lines,
                                                                        net::HttpResponse& body);

// The JSON object carried by a "data:" line; none for any other line, for
// empty data, "[DONE]", data that is not one JSON value or not an object.
std::optional<nlohmann::json> parse_sse_data_line(std::string_view line);

}  // namespace quarn::lookup
