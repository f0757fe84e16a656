#include "lines.hpp"

#include "json_text.hpp"
#include "quarn/base/ascii.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::lookup {
namespace {

std::string decode_line(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
  // Most lines are all ASCII and need no decoding.
  return ascii::is_ascii(bytes) ? std::string(bytes) : text::decode_lossy(bytes);
}

}  // namespace

void BodyLines::push(std::string_view chunk) {
  // Returned lines are dropped in bulk here rather than one by one, so a large
  // chunk of many lines is not moved once per line.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(chunk);
}

std::optional<std::string> BodyLines::take_buffered_line() {
  std::size_t from = start_ + scanned_;
  const void* found = from < buffer_.size()
                          ? std::memchr(buffer_.data() + from, '\n', buffer_.size() - from)
                          : nullptr;
  if (found == nullptr) {
    scanned_ = buffer_.size() - start_;
    return std::nullopt;
  }
  std::size_t line_feed = static_cast<const char*>(found) - buffer_.data();
  std::string line = decode_line(std::string_view(buffer_).substr(start_, line_feed - start_));
  start_ = line_feed + 1;
  scanned_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return line;
}

std::optional<std::string> BodyLines::finish() {
  finished_ = true;
  scanned_ = 0;
  std::string_view rest = std::string_view(buffer_).substr(start_);
  std::optional<std::string> last;
  if (!rest.empty()) last = decode_line(rest);
  buffer_.clear();
  start_ = 0;
  return last;
}

Task<Result<std::optional<std::string>, net::HttpError>> next_body_line(BodyLines& lines,
                                                                        net::HttpResponse& body) {
  while (true) {
    if (std::optional<std::string> line = lines.take_buffered_line()) co_return line;
    if (lines.finished()) co_return std::nullopt;
    if (lines.pending() > kMaxBodyLine) {
      co_return fail(net::HttpError::transport("a line of the response is longer than 1 MiB"));
    }
    Result<std::optional<std::string>, net::HttpError> chunk = co_await body.next_chunk();
    if (!chunk) co_return fail(std::move(chunk.error()));
    if (*chunk) {
      lines.push(**chunk);
    } else if (std::optional<std::string> last = lines.finish()) {
      co_return last;
    }
  }
}

std::optional<nlohmann::json> parse_sse_data_line(std::string_view line) {
  std::optional<std::string_view> data = sse_data_text(line);
  if (!data) return std::nullopt;
  return parse_json_object(*data);
}

}  // namespace quarn::lookup
