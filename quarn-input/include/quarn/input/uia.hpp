#pragma once
// Reading other applications' text through the accessibility tree: the word
// under a screen point with its sentence and the text around it, and the
// current selection of the focused element. Both run on the UI Automation
// thread (uia_thread.hpp) over the interfaces of automation.hpp.
//
// The word under the pointer comes from the text pattern of the element at
// the point or of its nearest ancestor (at most 8 up); a provider that
// cannot tell the character at the point has it searched for among its
// characters' rectangles; a pointer on white space steps back one character; the word's rectangles, grown by half their
// height, must hold the pointer; the word is located in its paragraph (at
// most 16000 characters) by the text before it, and its sentence and a
// context of at most 4000 characters are cut around it. Without a text
// pattern word, a single word of the element's value or name is taken; else
// the element's area is offered for text recognition, with the text whose
// place under the point was not found. A password field gives
// Password and none of its text is read.
//
// Every read has an overall deadline (1.5 s by default): once it has passed,
// the remaining steps are skipped as if they had failed, so a provider that
// answers slowly cannot hold the thread (and the user's tap) for long.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "quarn/input/automation.hpp"
#include "quarn/input/clock.hpp"
#include "quarn/input/geometry.hpp"

namespace quarn::input {

class WindowSystem;

inline constexpr Duration kDefaultUiaReadBudget = std::chrono::milliseconds(1500);
inline constexpr Duration kUiaRetryPause = std::chrono::milliseconds(120);
// Between the reads of a provider that let a call time out.
inline constexpr Duration kUiaBusyPause = std::chrono::milliseconds(50);
// How long a provider call waits for its reply in a read's first look, and
// at most in the looks after a call timed out (each waits twice as long).
inline constexpr std::chrono::milliseconds kUiaCallTimeOut{250};
inline constexpr std::chrono::milliseconds kUiaLongestCallTimeOut{1000};

enum class WordSource : std::uint8_t { TextPattern = 0, Value = 1, Name = 2 };

struct UiaWord {
  std::string word{};
  std::optional<std::string> sentence{};  // text pattern words only, never blank
  std::optional<std::string> context{};   // text pattern words only: 4000 characters at most
  std::optional<ScreenRect> rect{};       // the word's, or the element's for a value or name
  WordSource source = WordSource::TextPattern;
  bool operator==(const UiaWord&) const = default;
};

// No word: the element's area (wider and taller than 4 pixels) and the
// visible frame of the top-level window under the point, for recognition.
// When the element (or the ancestor with its text) has text whose place
// under the point its provider could not tell, that text comes along
// (its first 32000 characters): recognition finds the line under the
// pointer, and `word_at_recognised_line` takes the word and sentence from it.
struct UiaRegion {
  std::optional<ScreenRect> element_rect{};
  std::optional<ScreenRect> window_frame{};
  std::optional<std::string> unplaced_text{};
  bool operator==(const UiaRegion&) const = default;
};

struct UiaPassword {
  bool operator==(const UiaPassword&) const = default;
};

struct UiaNothing {
  bool operator==(const UiaNothing&) const = default;
};

using UiaPointResult = std::variant<UiaWord, UiaRegion, UiaPassword, UiaNothing>;

struct UiaPointReply {
  UiaPointResult result{};
  std::optional<std::uint32_t> process_id{};  // the element's process; never with Nothing
  Duration elapsed{};                         // serving time, a retry's pause included
  bool retried = false;
};

struct UiaSelectionText {
  std::string text{};  // the ranges' texts joined with "\n", trimmed, never blank
  std::optional<std::string> sentence{};  // one range only: the sentence that holds it
  std::optional<std::string> context{};   // one range only: up to 4000 characters around it
  std::optional<ScreenRect> rect{};       // covers every range's rectangles
  bool operator==(const UiaSelectionText&) const = default;
};

using UiaSelectionResult = std::variant<UiaSelectionText, UiaPassword, UiaNothing>;

struct UiaSelectionReply {
  UiaSelectionResult result{};
  std::optional<std::uint32_t> process_id{};
  Duration elapsed{};
};

// What the readers keep on the UI Automation thread.
struct UiaThreadState {
  Automation& automation;
  WindowSystem* windows = nullptr;  // for a Region's window frame; none without it
  BlockingClock& clock;
  Duration read_budget = kDefaultUiaReadBudget;
  // Processes whose first Region was read again after a pause; only grows.
  std::set<std::uint32_t> retried_processes{};
};

// The word at the point. A Region in a process not yet retried is read once
// more after 120 ms (when that still fits in the deadline); a Region or
// Nothing of a read in which a call timed out is read again while the
// deadline has not passed.
UiaPointReply serve_text_at_point(UiaThreadState& state, double x, double y);

// The selection of the focused element. At most 64 ranges and 16000
// characters of their text are read.
UiaSelectionReply serve_selection(UiaThreadState& state);

// The word under the pointer, with its sentence and context, in a provider's
// text that recognition read a line of (a Region's `unplaced_text`): `line`
// is the line as recognised and `caret` the byte offset in it of the
// character under the pointer. The recognised words around the pointer are
// looked for in the text, forgiving the letters recognition gets wrong; the
// word and sentence are then the text's own. None when they are not found
// closely enough, or are found at more than one place.
std::optional<UiaWord> word_at_recognised_line(std::string_view text, std::string_view line,
                                               std::size_t caret);

}  // namespace quarn::input
