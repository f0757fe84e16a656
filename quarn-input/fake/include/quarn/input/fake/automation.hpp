#pragma once
// A scriptable accessibility tree: elements with bounds, process ids,
// password flags, values and names, and documents of text laid out on a grid
// of character cells. Words are runs of non-blank characters with the spaces
// after them, paragraphs end at line feeds (which they include), as common
// providers give them.
//
//   auto automation = std::make_shared<fake::FakeAutomation>();
//   auto& editor = automation->add_element({.bounds = ScreenRect{0, 0, 800, 600},
//                                           .process_id = 42});
//   editor.set_document(fake::FakeDocument("Hello brave new world.",
//                                          {.left = 10, .top = 10}));
//   auto where = editor.document()->centre_of("brave");
//
// Set the tree up while no read runs; the UI Automation thread reads it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quarn/input/automation.hpp"
#include "quarn/input/clock.hpp"

namespace quarn::input::fake {

struct FakeLayout {
  double left = 0.0;
  double top = 0.0;
  double char_width = 10.0;
  double line_height = 20.0;
  std::size_t wrap_columns = 0;  // 0: a line per paragraph
};

// Character offsets (Unicode scalar values), half open.
struct CharRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const CharRange&) const = default;
};

class FakeDocument {
 public:
  explicit FakeDocument(std::string text, FakeLayout layout = {});

  const std::string& text() const { return text_; }
  std::size_t size() const { return byte_offsets_.size() - 1; }
  std::string slice(std::size_t begin, std::size_t end) const;

  // The character under the point: on a line, past its end the line's end;
  // none off the lines. `snap` gives the nearest character instead of none.
  std::optional<std::size_t> offset_at(double x, double y, bool snap = false) const;
  ScreenRect char_rect(std::size_t index) const;
  // One rectangle per line the range touches.
  std::vector<ScreenRect> range_rects(CharRange range) const;
  // The centre of the `occurrence`-th appearance of `needle` (0 first).
  std::optional<Point> centre_of(std::string_view needle, std::size_t occurrence = 0) const;
  // The characters of the `occurrence`-th appearance of `needle`.
  std::optional<CharRange> find(std::string_view needle, std::size_t occurrence = 0) const;

  CharRange word_at(std::size_t index) const;
  CharRange paragraph_at(std::size_t index) const;

  void select(std::vector<CharRange> ranges) { selection_ = std::move(ranges); }
  const std::vector<CharRange>& selection() const { return selection_; }

 private:
  bool is_blank_at(std::size_t index) const;
  char32_t char_at(std::size_t index) const;

  std::string text_{};
  FakeLayout layout_;
  std::vector<std::size_t> byte_offsets_{};  // of every character, and the end
  std::vector<std::size_t> line_starts_{};   // character index of every line's start
  std::vector<std::size_t> line_of_{};       // line of every character
  std::vector<std::size_t> paragraph_starts_{};
  std::vector<CharRange> selection_{};
};

struct FakeElementSpec {
  std::optional<ScreenRect> bounds{};  // none: the bounding rectangle cannot be read
  std::uint32_t process_id = 0;        // 0: the process cannot be read
  bool password = false;
  std::optional<std::string> value{};  // none: no value pattern
  std::optional<std::string> name{};
  bool offscreen = false;  // hidden: a page behind another tab, a closed menu's item
};

// What an element's provider gets wrong, for the failure paths.
struct FakeFaults {
  bool no_range_from_point = false;  // the text pattern gives no range at a point
  // No range at a point either, and every paragraph's rectangles lie as if
  // it began on the text's first line (a provider that lays each one out
  // alone and forgets where it put it).
  bool paragraphs_on_first_line = false;
  bool line_feeds_unplaced = false;        // a line feed's rectangle has no size
  bool snap_to_nearest = false;            // a point off the text snaps to the nearest character
  std::optional<std::int32_t> moved_by{};  // a move reports this count instead
  bool no_rectangles = false;              // ranges have no bounding rectangles
  bool no_word = false;                    // a range cannot grow to its word
  bool no_paragraph = false;               // a range cannot grow to its paragraph
  bool no_selection = false;               // the selection cannot be read
  int pattern_hidden_for_reads = 0;        // the text pattern appears only after this many asks
  bool hit_test_stops_here = false;  // the element at a point inside it is this one, never a child
  // Every provider call of the element and of its ranges fails from the
  // (n+1)-th on, as calls do once a provider stops answering in time.
  std::optional<std::size_t> calls_before_failing{};
  // This many calls go unanswered in time (a busy provider), then it answers again.
  std::size_t calls_timing_out = 0;
  // Every call is answered after this long (a slow provider): a call whose
  // time-out is shorter (Automation::set_call_time_out) times out.
  std::optional<std::chrono::milliseconds> reply_time{};
  // The range at any point is at offset 0, and ranges' rectangles have no
  // height (KDE's editor component).
  bool offset_zero_at_every_point = false;
  bool rectangles_without_height = false;
};

class FakeElement {
 public:
  FakeElement(FakeElementSpec spec, FakeElement* parent)
      : spec_(std::move(spec)), parent_(parent) {}

  FakeElement& add_child(FakeElementSpec spec);
  FakeElement& set_document(FakeDocument document);
  FakeDocument* document() { return document_ ? &*document_ : nullptr; }
  FakeElementSpec& spec() { return spec_; }
  FakeFaults& faults() { return faults_; }
  FakeElement* parent() const { return parent_; }
  const std::vector<std::unique_ptr<FakeElement>>& children() const { return children_; }

  // How often this element's text was read (a password field must stay at 0).
  std::size_t text_reads() const { return text_reads_; }
  // How many calls the element and its ranges answered.
  std::size_t calls_answered() const { return calls_answered_; }
  // Whether a call of this element or of one below it timed out since the last ask.
  bool take_timed_out();
  bool timed_out() const;

 private:
  friend class FakeAutomation;
  friend class FakeTextRange;
  friend class FakeTextPattern;
  friend class FakeElementView;

  // Counts one provider call; false once the element stopped answering or
  // while its calls time out.
  bool answer_call(std::chrono::milliseconds call_time_out);

  FakeElementSpec spec_;
  FakeElement* parent_;
  std::vector<std::unique_ptr<FakeElement>> children_{};
  std::optional<FakeDocument> document_{};
  FakeFaults faults_;
  int pattern_asks_ = 0;
  std::size_t text_reads_ = 0;
  std::size_t calls_answered_ = 0;
  bool timed_out_ = false;
};

class FakeAutomation final : public AutomationBackend {
 public:
  FakeAutomation();
  ~FakeAutomation() override;

  // A top-level element; later ones lie above earlier ones.
  FakeElement& add_element(FakeElementSpec spec);
  void clear();
  void focus(FakeElement* element);
  void fail_start(OsError error);

  // Every provider call moves this clock on by `cost` (a slow provider).
  void set_call_cost(std::shared_ptr<BlockingClock> clock, Duration cost);
  // The next reads block in their first call until resume(); wait_until_blocked
  // returns once a read is blocked there.
  void pause_reads();
  void wait_until_blocked();
  void resume_reads();

  std::size_t calls() const;
  std::size_t element_lookups() const;  // element-at-point questions
  std::size_t services() const;
  std::vector<std::uint32_t> warmed() const;  // the warm-ups served, in order

  Result<std::unique_ptr<Automation>, OsError> open() override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace quarn::input::fake
