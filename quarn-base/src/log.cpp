#include "quarn/base/log.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include "quarn/base/enum_words.hpp"

namespace quarn::log {
namespace {

// Appends `text` with every control character escaped, so that it cannot end
// the line or carry terminal escape codes; `quote` also escapes '"' and '\'.
void append_escaped(std::string& out, std::string_view text, bool quote) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (quote && (byte == '"' || byte == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(byte));
    } else if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte == 0) {
      out += "\\0";
    } else if (byte < 0x20 || byte == 0x7F) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", byte);
    } else if (byte == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control character (U+0080 to U+009F) in UTF-8.
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}",
                     static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
}

std::string escaped(std::string_view text, bool quote) {
  std::string out;
  out.reserve(text.size() + (quote ? 2 : 0));
  if (quote) out.push_back('"');
  append_escaped(out, text, quote);
  if (quote) out.push_back('"');
  return out;
}

void append_fields(std::string& out, Fields fields) {
  bool first = true;
  for (const Field& field : fields) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(field.name);
    out.push_back('=');
    out.append(field.value.text());
  }
}

// The enclosing spans of this thread, outermost first, each already written
// as its name and its fields in braces.
thread_local std::vector<std::string> open_spans;

void append_span_prefix(std::string& out) {
  for (const std::string& span : open_spans) {
    out.append(span);
    out.push_back(':');
  }
  if (!open_spans.empty()) out.push_back(' ');
}

Result<void, BaseError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(BaseError(std::strerror(errno)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

class FdWriter final : public Writer {
 public:
  FdWriter(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdWriter() override {
    if (owned_) ::close(fd_);
  }
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  Result<void, BaseError> write(std::string_view line) override { return write_all(fd_, line); }

 private:
  int fd_;
  bool owned_;
};

std::atomic<std::shared_ptr<Sink>>& installed_slot() {
  static std::atomic<std::shared_ptr<Sink>> slot;
  return slot;
}

const std::shared_ptr<Sink>& standard_error_sink() {
  static const std::shared_ptr<Sink> sink = std::make_shared<Sink>(stderr_writer());
  return sink;
}

// The words of the levels, in the order of Level.
constexpr std::array<std::string_view, 5> kLevelWords{"trace", "debug", "info", "warn", "error"};

}  // namespace

void set_threshold(Level level) {
  detail::threshold.store(level, std::memory_order_relaxed);
}

std::optional<Level> parse_level(std::string_view word) {
  std::string lower(word);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return ordinal_of_word<Level>(lower, kLevelWords);
}

std::string_view level_name(Level level) {
  return ordinal_word(level, kLevelWords);
}

void apply_level_setting(std::optional<std::string_view> value) {
  if (!value || value->empty()) return;
  const std::optional<Level> level = parse_level(*value);
  if (!level) {
    warn(fmt::format("{} ignored: not trace, debug, info, warn or error", kLevelVariable),
         {{"value", quoted(*value)}});
    return;
  }
  // Said before the threshold changes, so that the line is written under a
  // threshold above INFO too.
  if (*level != Level::Info) {
    info(fmt::format("log level from {}", kLevelVariable), {{"level", level_name(*level)}});
  }
  set_threshold(*level);
}

Value::Value(std::string_view text) : text_(escaped(text, false)) {}

Value::Value(bool value) : text_(value ? "true" : "false") {}

Value::Value(double value) {
  if (std::isnan(value)) {
    text_ = "NaN";
  } else if (std::isinf(value)) {
    text_ = value > 0 ? "inf" : "-inf";
  } else {
    text_ = fmt::format("{}", value);
    // Keep a fraction on whole numbers, so that 960.0 does not read as an integer.
    if (text_.find_first_of(".e") == std::string::npos) text_ += ".0";
  }
}

Value Value::from_nanoseconds(std::chrono::nanoseconds duration) {
  const bool negative = duration.count() < 0;
  // Work on the magnitude as unsigned so that the most negative count is safe.
  std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(duration.count())
                                     : static_cast<std::uint64_t>(duration.count());
  const std::uint64_t seconds = magnitude / 1'000'000'000;
  const std::uint64_t nanos = magnitude % 1'000'000'000;
  std::string text = negative ? "-" : "";
  text += std::to_string(seconds);
  if (nanos != 0) {
    std::string fraction = fmt::format("{:09}", nanos);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += '.' + fraction;
  }
  text += 's';
  return Value(std::string_view(text));
}

Value quoted(std::string_view text) {
  return Value(std::string_view(escaped(text, true)));
}

Value quoted_list(std::span<const std::string> texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ", ";
    out += escaped(texts[i], true);
  }
  out += ']';
  return Value(std::string_view(out));
}

std::unique_ptr<Writer> stderr_writer() {
  return std::make_unique<FdWriter>(STDERR_FILENO, false);
}

Result<std::unique_ptr<Writer>, BaseError> open_append_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    return fail(
        BaseError(fmt::format("couldn't open {}: {}", path.string(), std::strerror(errno))));
  }
  return std::make_unique<FdWriter>(fd, true);
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto micros = floor<microseconds>(time);
  const auto day = floor<days>(micros);
  const year_month_day date(day);
  const hh_mm_ss clock(micros - day);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

std::string_view level_column(Level level) {
  switch (level) {
    case Level::Trace:
      return "TRACE";
    case Level::Debug:
      return "DEBUG";
    case Level::Info:
      return " INFO";
    case Level::Warn:
      return " WARN";
    case Level::Error:
      return "ERROR";
  }
  return "ERROR";
}

Sink::Sink(std::unique_ptr<Writer> writer, Clock clock)
    : writer_(std::move(writer)), clock_(std::move(clock)) {}

void Sink::write(Level level, std::string_view message, Fields fields) {
  if (!enabled(level)) return;
  std::string line = format_timestamp(clock_());
  line.push_back(' ');
  line.append(level_column(level));
  line.push_back(' ');
  append_span_prefix(line);
  append_escaped(line, message, false);
  if (!message.empty() && fields.size() > 0) line.push_back(' ');
  append_fields(line, fields);
  line.push_back('\n');

  std::lock_guard lock(mutex_);
  if (auto written = writer_->write(line); !written) {
    (void)write_all(STDERR_FILENO, fmt::format("log write failed: {}\n", written.error()));
  }
}

void install(std::shared_ptr<Sink> sink) {
  installed_slot().store(std::move(sink));
}

std::shared_ptr<Sink> installed() {
  std::shared_ptr<Sink> sink = installed_slot().load();
  return sink ? sink : standard_error_sink();
}

void event(Level level, std::string_view message, Fields fields) {
  if (!enabled(level)) return;
  installed()->write(level, message, fields);
}

Span::Span(std::string_view name, Fields fields) {
  std::string rendered(name);
  if (fields.size() > 0) {
    rendered.push_back('{');
    append_fields(rendered, fields);
    rendered.push_back('}');
  }
  open_spans.push_back(std::move(rendered));
}

Span::~Span() {
  open_spans.pop_back();
}

struct Capture::Buffer {
  mutable std::mutex mutex;
  std::string text;
};

namespace {

class MemoryWriter final : public Writer {
 public:
  explicit MemoryWriter(std::shared_ptr<Capture::Buffer> buffer) : buffer_(std::move(buffer)) {}
  Result<void, BaseError> write(std::string_view line) override;

 private:
  std::shared_ptr<Capture::Buffer> buffer_;
};

}  // namespace

Result<void, BaseError> MemoryWriter::write(std::string_view line) {
  std::lock_guard lock(buffer_->mutex);
  buffer_->text.append(line);
  return {};
}

Capture::Capture(Sink::Clock clock) : buffer_(std::make_shared<Buffer>()) {
  auto sink = std::make_shared<Sink>(std::make_unique<MemoryWriter>(buffer_), std::move(clock));
  previous_ = installed_slot().exchange(std::move(sink));
}

Capture::~Capture() {
  installed_slot().store(std::move(previous_));
}

std::vector<std::string> Capture::lines() const {
  const std::string all = text();
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t end = all.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(all.substr(start));
      break;
    }
    lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Capture::text() const {
  std::lock_guard lock(buffer_->mutex);
  return buffer_->text;
}

}  // namespace quarn::log
