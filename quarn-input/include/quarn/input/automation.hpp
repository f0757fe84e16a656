#pragma once
// The accessibility tree of other applications as the text readers need it:
// elements at a point or with the keyboard focus, their text as ranges that
// can be expanded to a word or paragraph, moved and measured, a value, a
// name, a bounding rectangle, a parent. Windows serves it with UI Automation,
// this machine with AT-SPI; the readers in uia.hpp are written over it.
//
// Every object belongs to the thread that opened the automation and is used
// on it only. A failed call gives an absent answer (none, false, nullptr);
// nothing throws.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/input/geometry.hpp"

namespace quarn::input {

enum class TextUnit : std::uint8_t { Character, Word, Paragraph };

// Edges of a rectangle in screen pixels.
struct EdgeRect {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

class TextRange {
 public:
  virtual ~TextRange() = default;
  virtual std::unique_ptr<TextRange> clone() const = 0;
  // Grows the range to the unit that encloses its start.
  virtual bool expand_to_enclosing_unit(TextUnit unit) = 0;
  // The range's text, at most `max_length` of the platform's text units
  // (UTF-16 units on Windows, characters elsewhere), as UTF-8.
  virtual std::optional<std::string> text(std::int32_t max_length) = 0;
  // Moves the range by `count` units; the number of units it moved.
  virtual std::optional<std::int32_t> move(TextUnit unit, std::int32_t count) = 0;
  // Moves this range's end to the start of `other` (a range of the same text).
  virtual bool move_end_to_start_of(const TextRange& other) = 0;
  // The bounding rectangles as groups of four values: left, top, width, height.
  virtual std::optional<std::vector<double>> bounding_rectangles() = 0;
};

class TextPattern {
 public:
  virtual ~TextPattern() = default;
  // The degenerate range at the point, or nullptr.
  virtual std::unique_ptr<TextRange> range_from_point(IntPoint point) = 0;
  // The selection ranges in the provider's order (ranges it could not give are
  // left out), or none when the selection cannot be read.
  virtual std::optional<std::vector<std::unique_ptr<TextRange>>> selection() = 0;
  // The text's characters by their index, for a provider that cannot tell
  // the character at a point: how many there are, and the range of those
  // from `start` to `end` (half open). None and nullptr where the platform
  // has no such view of a text.
  virtual std::optional<std::int32_t> character_count() { return std::nullopt; }
  virtual std::unique_ptr<TextRange> characters(std::int32_t start, std::int32_t end) {
    (void)start;
    (void)end;
    return nullptr;
  }
};

class Element {
 public:
  virtual ~Element() = default;
  virtual std::optional<std::uint32_t> process_id() = 0;
  virtual std::optional<bool> is_password() = 0;
  virtual std::unique_ptr<TextPattern> text_pattern() = 0;
  // The value pattern's value; none without a value pattern.
  virtual std::optional<std::string> value() = 0;
  virtual std::optional<std::string> name() = 0;
  virtual std::optional<EdgeRect> bounding_rectangle() = 0;
  // The parent in the control view; nullptr at the top or on failure.
  virtual std::unique_ptr<Element> parent() = 0;
  // The first `max_count` children in the control view, in order; those the
  // provider could not give are left out.
  virtual std::vector<std::unique_ptr<Element>> children(std::size_t max_count) = 0;
  // Whether the element is hidden or scrolled out of view (a page behind
  // another tab, a closed menu's items); none when it cannot be told.
  virtual std::optional<bool> is_offscreen() = 0;
};

class Automation {
 public:
  virtual ~Automation() = default;
  virtual std::unique_ptr<Element> element_from_point(IntPoint point) = 0;
  virtual std::unique_ptr<Element> focused_element() = 0;
  // Called before each batch of requests and while the thread waits idle:
  // a backend whose connection needs servicing does it here.
  virtual void service() {}
  // Whether a provider call since the last ask went unanswered within its
  // time-out: the provider was busy, not empty, and a second look may read it.
  virtual bool take_unanswered_call() { return false; }
  // The same, without forgetting it.
  virtual bool has_unanswered_call() { return false; }
  // How long each provider call waits for its reply from now on: a provider
  // that let a call time out is often only slow, and answers a longer wait.
  virtual void set_call_time_out(std::chrono::milliseconds time_out) { (void)time_out; }
  // Learns ahead what a first read in the application with this process
  // (in every application when 0) would otherwise learn while the user
  // waits: its windows and their places. Nothing is read of their text.
  virtual void warm(std::uint32_t process_id) { (void)process_id; }
};

class AutomationBackend {
 public:
  virtual ~AutomationBackend() = default;
  // Connects on the calling thread (the UI Automation thread).
  virtual Result<std::unique_ptr<Automation>, OsError> open() = 0;
  // How often an idle thread should call Automation::service; zero for never.
  virtual std::chrono::milliseconds service_interval() const { return {}; }
};

}  // namespace quarn::input
