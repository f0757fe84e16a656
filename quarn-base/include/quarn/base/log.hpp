#pragma once
// The program's log: one process-wide sink, one text line per event.
//
//   2026-03-01T09:30:00.000250Z  WARN notebook sync failed error=Couldn't reach x retry_in=10s
//
// A line holds the UTC time with microseconds, the level right-aligned in five
// columns, the enclosing spans of the calling thread ("lookup{id=3}: "), the
// message and the event's fields as name=value. Only INFO, WARN and ERROR are
// written unless QUARN_LOG chose another threshold at start (QUARN_LOG=debug,
// see `apply_level_setting`). Each line is formatted whole and written with a
// single write under the sink's mutex, so lines of different threads never
// interleave. Never pass a token, a grant, a verifier or a callback
// address as a field or inside a message.

#include <atomic>
#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"

namespace quarn::log {

enum class Level { Trace, Debug, Info, Warn, Error };

namespace detail {
inline std::atomic<Level> threshold{Level::Info};
}  // namespace detail

// The least level that is written: INFO unless set otherwise. One setting
// for the whole process, chosen once at start; any thread may read it.
inline Level threshold() {
  return detail::threshold.load(std::memory_order_relaxed);
}
void set_threshold(Level level);

// Whether events at `level` are written at all; use it to skip costly
// formatting of fields for DEBUG and TRACE events.
inline bool enabled(Level level) {
  return level >= threshold();
}

// The environment variable that chooses the threshold at start.
inline constexpr std::string_view kLevelVariable = "QUARN_LOG";

// The level a word names: "trace", "debug", "info", "warn" or "error", in
// any case. None for any other word.
std::optional<Level> parse_level(std::string_view word);

// "trace", "debug", "info", "warn" or "error".
std::string_view level_name(Level level);

// Sets the threshold from the value of QUARN_LOG (none when it is not set;
// an empty value counts as not set) and says so in the log: one INFO line
// naming the level when it is not INFO, or one WARN line naming a value
// that is no level, which is then ignored.
void apply_level_setting(std::optional<std::string_view> value);

// A field's value in the form in which the event records it. Text is written
// as given (its display form); `quoted` gives the inspection form in double
// quotes. Line breaks and other control characters are escaped in every form,
// so that an event always stays on one line.
class Value {
 public:
  Value(std::string_view text);
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(const std::string& text) : Value(std::string_view(text)) {}
  Value(bool value);
  Value(double value);
  Value(float value) : Value(static_cast<double>(value)) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T value)
      : text_(std::to_string(value)) {}
  // Seconds with a fraction only when needed: 10s, 1.5s, 0.25s.
  template <typename Rep, typename Period>
  Value(std::chrono::duration<Rep, Period> duration)
      : Value(from_nanoseconds(std::chrono::duration_cast<std::chrono::nanoseconds>(duration))) {}

  const std::string& text() const { return text_; }

 private:
  static Value from_nanoseconds(std::chrono::nanoseconds duration);

  std::string text_;
};

// A text in double quotes, with a backslash before '"' and '\' and control
// characters as escapes (\n, \r, \t, \0, \u{1b}): "say \"hi\"".
Value quoted(std::string_view text);

// A list of quoted texts: ["a", "b \"c\""].
Value quoted_list(std::span<const std::string> texts);

struct Field {
  std::string_view name;
  Value value;
};

using Fields = std::initializer_list<Field>;

// Where finished lines go. `write` receives one whole line, line feed included.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Result<void, BaseError> write(std::string_view line) = 0;
};

std::unique_ptr<Writer> stderr_writer();

// Opens `path` for appending, creating it when missing.
Result<std::unique_ptr<Writer>, BaseError> open_append_file(const std::filesystem::path& path);

// The UTC time as RFC 3339 with exactly six digits of microseconds:
// 2026-03-01T09:30:00.000250Z.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// "TRACE", "DEBUG", " INFO", " WARN", "ERROR".
std::string_view level_column(Level level);

class Sink {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit Sink(std::unique_ptr<Writer> writer, Clock clock = &std::chrono::system_clock::now);

  // Formats the event with the calling thread's spans and writes it; events
  // below the threshold are dropped before formatting. A failed write loses
  // the line and is reported on standard error.
  void write(Level level, std::string_view message, Fields fields = {});

 private:
  std::mutex mutex_;
  std::unique_ptr<Writer> writer_;
  Clock clock_;
};

// Makes `sink` the process-wide sink. The program installs its sink once at
// start; until then events go to standard error.
void install(std::shared_ptr<Sink> sink);
std::shared_ptr<Sink> installed();

void event(Level level, std::string_view message, Fields fields = {});
inline void trace(std::string_view message, Fields fields = {}) {
  event(Level::Trace, message, fields);
}
inline void debug(std::string_view message, Fields fields = {}) {
  event(Level::Debug, message, fields);
}
inline void info(std::string_view message, Fields fields = {}) {
  event(Level::Info, message, fields);
}
inline void warn(std::string_view message, Fields fields = {}) {
  event(Level::Warn, message, fields);
}
inline void error(std::string_view message, Fields fields = {}) {
  event(Level::Error, message, fields);
}

// A named span of work with fields. While it lives, every line logged on the
// same thread starts with it: "lookup{id=3}: message". Spans nest per thread,
// outermost first, and must end on the thread that opened them.
class Span {
 public:
  explicit Span(std::string_view name, Fields fields = {});
  ~Span();
  Span(const Span&) = delete;
  Span& operator=(const Span&) = delete;
};

// For tests: installs a sink that keeps its lines in memory, and puts the
// previous sink back when it goes away.
class Capture {
 public:
  explicit Capture(Sink::Clock clock = &std::chrono::system_clock::now);
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Every line written so far, without its line feed.
  std::vector<std::string> lines() const;
  // Everything written so far, exactly as written.
  std::string text() const;

  struct Buffer;  // the captured text behind its own mutex

 private:
  std::shared_ptr<Buffer> buffer_;
  std::shared_ptr<Sink> previous_;
};

}  // namespace quarn::log
