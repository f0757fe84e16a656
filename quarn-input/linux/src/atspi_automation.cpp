#include "atspi_automation.hpp"

#include <atspi/atspi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "atspi_connections.hpp"
#include "quarn/input/uia.hpp"
#include "text_paragraph.hpp"

namespace quarn::input::linux_backend {
namespace {

constexpr int kMaxDescent = 64;
constexpr int kMaxFocusSearch = 4000;  // accessibles examined when the focus must be searched
constexpr int kMaxSelectionRanges = 64;

// An owned reference to a GObject.
template <typename T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* object) : object_(object) {}
  Ref(const Ref& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) g_object_unref(object_);
  }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// Set when a call on this thread went unanswered within its time-out, or
// was answered with what contradicts what the same text said before.
thread_local bool t_call_unanswered = false;

// How long libatspi waits for each reply: one time-out for all of the
// process's calls, as libatspi holds it (only the automation thread calls).
std::chrono::milliseconds g_call_time_out = kUiaCallTimeOut;
constexpr gint kStartupTimeOutMs = 2000;  // of a call that starts a bus service

// libatspi reports a call that timed out, and each call it then refuses to
// make to that application until the application answers a ping (taken in
// when the connection is serviced), by message only.
bool is_time_out(const GError* error) {
  return error && (std::strstr(error->message, "timeout") != nullptr ||
                   std::strstr(error->message, "Did not receive a reply") != nullptr ||
                   std::strstr(error->message, "appears to be hung") != nullptr);
}

// A call that lasted its whole time-out went unanswered, whether libatspi
// says so or not: some of its calls give up without an error and answer
// nothing (no children of an application whose answer came late, so that
// a read found no window under the pointer).
class CallTimer {
 public:
  CallTimer() : started_(std::chrono::steady_clock::now()) {}
  ~CallTimer() {
    // A few milliseconds of slack: libatspi's own clock ends the wait.
    const auto waited_out = g_call_time_out - std::chrono::milliseconds(5);
    if (std::chrono::steady_clock::now() - started_ >= waited_out) t_call_unanswered = true;
  }
  CallTimer(const CallTimer&) = delete;
  CallTimer& operator=(const CallTimer&) = delete;

 private:
  std::chrono::steady_clock::time_point started_;
};

// Errors of libatspi calls are absent answers here: this takes and drops
// one, noting a time-out.
class Error {
 public:
  ~Error() { clear(); }
  GError** out() {
    clear();
    timer_.emplace();
    return &error_;
  }
  // Checked right after the call, which ends its timing.
  bool failed() {
    timer_.reset();
    return error_ != nullptr;
  }
  std::string message() const { return error_ ? error_->message : ""; }

 private:
  void clear() {
    timer_.reset();
    if (is_time_out(error_)) t_call_unanswered = true;
    g_clear_error(&error_);
  }

  GError* error_ = nullptr;
  std::optional<CallTimer> timer_;  // of the call given `out()`
};

// The states of an accessible (they come without an error): none when the
// call failed, most often refused for an application that let a call time out.
AtspiStateSet* states_of(AtspiAccessible* accessible) {
  const CallTimer timer;
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  if (!states) t_call_unanswered = true;
  return states;
}

std::optional<std::string> take_text(gchar* text) {
  if (!text) return std::nullopt;
  std::string copy(text);
  g_free(text);
  return copy;
}

bool has_state(AtspiAccessible* accessible, AtspiStateType state) {
  AtspiStateSet* states = states_of(accessible);
  if (!states) return false;
  const bool present = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return present;
}

std::optional<std::uint32_t> process_of(AtspiAccessible* accessible) {
  Error error;
  const guint pid = atspi_accessible_get_process_id(accessible, error.out());
  if (error.failed() || pid == 0) return std::nullopt;
  return pid;
}

// The main context on which the automation thread services libatspi's connections.
GMainContext* g_automation_context = nullptr;

// libatspi opens a connection of its own to each application that offers one
// (at-spi2-atk's peer-to-peer socket) while it handles an answer to an
// earlier call, and leaves it to the default main context whatever context
// it was given: GTK's main loop, on another thread of the program, then took
// in replies this thread was waiting for, and each such call waited out its
// whole time-out (Chromium's reads came in steps of 250 ms). The connections
// of the applications met so far (the desktop's children, known without a
// call) are moved onto the automation thread's context, each once.
void serve_connections_here() {
  if (!g_automation_context) return;  // never to the default context
  const Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop || !desktop.get()->children) return;
  GPtrArray* applications = desktop.get()->children;
  std::vector<DBusConnection*> connections;
  for (guint i = 0; i < applications->len; ++i) {
    auto* application = static_cast<AtspiAccessible*>(g_ptr_array_index(applications, i));
    AtspiApplication* app = application ? ATSPI_OBJECT(application)->app : nullptr;
    if (app && app->bus) connections.push_back(app->bus);
  }
  move_connections(connections, g_automation_context);
}

// The first `max_count` children (all of them by default). The first call to
// an application, or to the registry about applications, may open
// connections: they are taken over before the next one.
std::vector<Ref<AtspiAccessible>> children_of(AtspiAccessible* accessible,
                                              std::size_t max_count = SIZE_MAX) {
  std::vector<Ref<AtspiAccessible>> children;
  Error error;
  const gint count = atspi_accessible_get_child_count(accessible, error.out());
  serve_connections_here();
  for (gint i = 0; i < count && !error.failed() && children.size() < max_count; ++i) {
    Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(accessible, i, error.out()));
    if (child) children.push_back(std::move(child));
  }
  serve_connections_here();
  return children;
}

// Where an application's positions lie on the screen. Most answer in screen
// coordinates. A toolkit that knows no screen positions (GTK 4 on X11)
// answers every position relative to its window whatever the coordinate
// type asked for, and takes the points it is given so too: its positions
// are asked in window coordinates and moved by its window's place.
struct Placement {
  AtspiCoordType coordinates = ATSPI_COORD_TYPE_SCREEN;
  IntPoint offset{};  // from the application's positions to the screen's

  bool window_relative() const { return coordinates == ATSPI_COORD_TYPE_WINDOW; }
  IntPoint to_application(IntPoint point) const { return {point.x - offset.x, point.y - offset.y}; }
};

// An extents answer in screen pixels.
std::optional<std::vector<double>> on_screen(AtspiRect* rect, const Placement& placement) {
  if (!rect) return std::nullopt;
  std::vector<double> values{double(rect->x) + placement.offset.x,
                             double(rect->y) + placement.offset.y, double(rect->width),
                             double(rect->height)};
  g_free(rect);
  return values;
}

constexpr std::string_view kObjectReplacement = "\xEF\xBF\xBC";  // U+FFFC
constexpr std::int32_t kMaxEmbeddedCharacters = 4000;

// What a mark of an embedded object stands for: the object's text, nothing
// to put in its place (no object or no text there: the mark stays), or a
// provider that failed to answer.
struct EmbeddedText {
  std::optional<std::string> text;
  bool failed = false;
};
const EmbeddedText kProviderFailed{.text = std::nullopt, .failed = true};

// The text of the object embedded in `text` at the character offset, such as
// a link inside a paragraph. One level only: what that object embeds in turn
// stays a mark.
EmbeddedText embedded_text(AtspiText* text, std::int32_t offset) {
  Ref<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(ATSPI_ACCESSIBLE(text)));
  if (!hypertext) return {};
  Error error;
  const gint index = atspi_hypertext_get_link_index(hypertext.get(), offset, error.out());
  if (error.failed()) return kProviderFailed;
  if (index < 0) return {};
  Ref<AtspiHyperlink> link(atspi_hypertext_get_link(hypertext.get(), index, error.out()));
  if (error.failed()) return kProviderFailed;
  if (!link) return {};
  Ref<AtspiAccessible> object(atspi_hyperlink_get_object(link.get(), 0, error.out()));
  if (error.failed()) return kProviderFailed;
  if (!object) return {};
  Ref<AtspiText> inner(atspi_accessible_get_text_iface(object.get()));
  if (!inner) return {};
  auto inner_text =
      take_text(atspi_text_get_text(inner.get(), 0, kMaxEmbeddedCharacters, error.out()));
  if (error.failed()) return kProviderFailed;
  return {.text = std::move(inner_text), .failed = false};
}

// The text read from `start` on, with each embedded object's mark replaced
// by that object's text, so that a sentence holding a link reads whole
// (Chromium's paragraphs mark their links this way). The same replacement
// applies to every range of the text, so a word is still found in its
// paragraph by the text before it. A mark with nothing to put in its place
// stays; none when the provider failed to answer, so that a time-out never
// leaves a hole in a sentence taken as whole.
std::optional<std::string> with_embedded_text(AtspiText* text, std::string read,
                                              std::int32_t start) {
  if (read.find(kObjectReplacement) == std::string::npos) return read;
  std::string expanded;
  std::int32_t offset = start;
  std::size_t at = 0;
  while (at < read.size()) {
    const std::size_t length = g_utf8_skip[static_cast<unsigned char>(read[at])];
    const std::string_view character = std::string_view(read).substr(at, length);
    if (character == kObjectReplacement) {
      EmbeddedText embedded = embedded_text(text, offset);
      if (embedded.failed) return std::nullopt;
      expanded += embedded.text ? *embedded.text : std::string(character);
    } else {
      expanded += character;
    }
    at += length;
    ++offset;
  }
  return expanded;
}

class TextSpan final : public TextRange {
 public:
  TextSpan(Ref<AtspiText> text, std::int32_t start, std::int32_t end, Placement placement)
      : text_(std::move(text)), start_(start), end_(end), placement_(placement) {}

  std::unique_ptr<TextRange> clone() const override {
    return std::make_unique<TextSpan>(text_, start_, end_, placement_);
  }

  bool expand_to_enclosing_unit(TextUnit unit) override {
    switch (unit) {
      case TextUnit::Character: {
        const auto total = length();
        if (!total) return false;
        end_ = std::min(start_ + 1, *total);
        return true;
      }
      case TextUnit::Word:
        return expand_word();
      case TextUnit::Paragraph:
        return expand_paragraph();
    }
    return false;
  }

  std::optional<std::string> text(std::int32_t max_length) override {
    const std::int32_t stop = std::min(end_, start_ + std::max(max_length, 0));
    if (stop <= start_) return std::string();
    Error error;
    auto text = take_text(atspi_text_get_text(text_.get(), start_, stop, error.out()));
    if (error.failed()) return std::nullopt;
    if (!text || text->empty()) {  // no text for characters the range holds: no answer
      t_call_unanswered = true;
      return std::nullopt;
    }
    return with_embedded_text(text_.get(), std::move(*text), start_);
  }

  std::optional<std::int32_t> move(TextUnit unit, std::int32_t count) override {
    if (unit != TextUnit::Character) return std::nullopt;
    const auto total = length();
    if (!total) return std::nullopt;
    const std::int32_t target = std::clamp(start_ + count, 0, *total);
    const std::int32_t moved = target - start_;
    start_ = end_ = target;
    return moved;
  }

  bool move_end_to_start_of(const TextRange& other) override {
    const auto* range = dynamic_cast<const TextSpan*>(&other);
    if (!range || range->text_.get() != text_.get()) return false;
    end_ = range->start_;
    start_ = std::min(start_, end_);
    return true;
  }

  std::optional<std::vector<double>> bounding_rectangles() override {
    if (end_ <= start_) return std::vector<double>{};
    if (end_ - start_ == 1) return character_extents(start_);
    // An application that knows only window positions (GTK 4.8) answers a
    // range's extents with values it never set: its first and last
    // characters' extents stand for it.
    if (placement_.window_relative()) return first_and_last_character_extents();
    Error error;
    AtspiRect* rect = atspi_text_get_range_extents(text_.get(), start_, end_,
                                                   placement_.coordinates, error.out());
    if (error.failed()) return std::nullopt;
    return on_screen(rect, placement_);
  }

 private:
  // None when the provider did not answer: a text taken as empty then would
  // end a paragraph at the word and cut its sentence.
  std::optional<std::int32_t> character_count() const {
    Error error;
    const gint count = atspi_text_get_character_count(text_.get(), error.out());
    if (error.failed() || count < 0) return std::nullopt;
    return count;
  }

  // The count, which must hold the range: a smaller one is no answer.
  std::optional<std::int32_t> length() const {
    const auto count = character_count();
    if (count && *count < end_) {
      t_call_unanswered = true;
      return std::nullopt;
    }
    return count;
  }

  bool expand_word() {
    Error error;
    AtspiTextRange* word = atspi_text_get_string_at_offset(
        text_.get(), start_, ATSPI_TEXT_GRANULARITY_WORD, error.out());
    if (error.failed() || !word) return false;
    const bool usable = word->start_offset <= word->end_offset && word->start_offset >= 0;
    if (usable) {
      start_ = word->start_offset;
      end_ = word->end_offset;
    }
    g_free(word->content);
    g_free(word);
    return usable;
  }

  // The text between the line feeds around the range, the line feed after it included.
  bool expand_paragraph() {
    const TextReader reader{
        .character_count = [this] { return character_count(); },
        .text_between = [this](std::int32_t from,
                               std::int32_t to) { return text_between(from, to); },
    };
    auto paragraph = paragraph_around(reader, {start_, end_});
    if (!paragraph) {
      if (paragraph.error() == TextAnswer::Contradicted) t_call_unanswered = true;
      return false;
    }
    start_ = paragraph->start;
    end_ = paragraph->end;
    return true;
  }

  std::optional<std::vector<double>> character_extents(std::int32_t offset) const {
    Error error;
    AtspiRect* rect =
        atspi_text_get_character_extents(text_.get(), offset, placement_.coordinates, error.out());
    if (error.failed()) return std::nullopt;
    return on_screen(rect, placement_);
  }

  // One rectangle from the first character to the last on one row, else each one's.
  std::optional<std::vector<double>> first_and_last_character_extents() const {
    auto first = character_extents(start_);
    auto last = first ? character_extents(end_ - 1) : std::nullopt;
    if (!last) return std::nullopt;
    if ((*first)[1] != (*last)[1]) {
      first->insert(first->end(), last->begin(), last->end());
      return first;
    }
    (*first)[2] = std::max((*last)[0] + (*last)[2] - (*first)[0], 0.0);
    (*first)[3] = std::max((*first)[3], (*last)[3]);
    return first;
  }

  std::optional<std::string> text_between(std::int32_t from, std::int32_t to) {
    Error error;
    auto text = take_text(atspi_text_get_text(text_.get(), from, to, error.out()));
    if (error.failed()) return std::nullopt;
    return text.value_or(std::string());
  }

  Ref<AtspiText> text_;
  std::int32_t start_;
  std::int32_t end_;
  Placement placement_;
};

class AtspiTextPattern final : public TextPattern {
 public:
  AtspiTextPattern(Ref<AtspiText> text, Placement placement)
      : text_(std::move(text)), placement_(placement) {}

  std::unique_ptr<TextRange> range_from_point(IntPoint point) override {
    // An application that knows only window positions answers the offset at
    // a point in window coordinates, or (GTK 4 before 4.14) never, each ask
    // waiting out its time-out: the readers find it from the characters'
    // extents instead, which it does give.
    if (placement_.window_relative()) return nullptr;
    Error error;
    const gint offset = atspi_text_get_offset_at_point(text_.get(), point.x, point.y,
                                                       placement_.coordinates, error.out());
    if (error.failed() || offset < 0) return nullptr;
    return std::make_unique<TextSpan>(text_, offset, offset, placement_);
  }

  std::optional<std::int32_t> character_count() override {
    Error error;
    const gint count = atspi_text_get_character_count(text_.get(), error.out());
    if (error.failed() || count < 0) return std::nullopt;
    return count;
  }

  std::unique_ptr<TextRange> characters(std::int32_t start, std::int32_t end) override {
    if (start < 0 || end < start) return nullptr;
    return std::make_unique<TextSpan>(text_, start, end, placement_);
  }

  std::optional<std::vector<std::unique_ptr<TextRange>>> selection() override {
    Error error;
    const gint count = atspi_text_get_n_selections(text_.get(), error.out());
    if (error.failed()) return std::nullopt;
    std::vector<std::unique_ptr<TextRange>> ranges;
    for (gint i = 0; i < std::min(count, kMaxSelectionRanges); ++i) {
      AtspiRange* range = atspi_text_get_selection(text_.get(), i, error.out());
      if (error.failed() || !range) continue;
      ranges.push_back(
          std::make_unique<TextSpan>(text_, range->start_offset, range->end_offset, placement_));
      g_free(range);
    }
    return ranges;
  }

 private:
  Ref<AtspiText> text_;
  Placement placement_;
};

class AtspiElement final : public Element {
 public:
  AtspiElement(Ref<AtspiAccessible> accessible, Placement placement)
      : accessible_(std::move(accessible)), placement_(placement) {}

  std::optional<std::uint32_t> process_id() override { return process_of(accessible_.get()); }

  std::optional<bool> is_password() override {
    Error error;
    const AtspiRole role = atspi_accessible_get_role(accessible_.get(), error.out());
    if (error.failed()) return std::nullopt;
    return role == ATSPI_ROLE_PASSWORD_TEXT;
  }

  std::unique_ptr<TextPattern> text_pattern() override {
    Ref<AtspiText> text(atspi_accessible_get_text_iface(accessible_.get()));
    if (!text) return nullptr;
    return std::make_unique<AtspiTextPattern>(std::move(text), placement_);
  }

  std::optional<std::string> value() override {
    Ref<AtspiValue> value(atspi_accessible_get_value_iface(accessible_.get()));
    if (!value) return std::nullopt;
    Error error;
    auto text = take_text(atspi_value_get_text(value.get(), error.out()));
    if (error.failed()) return std::nullopt;
    return text;
  }

  std::optional<std::string> name() override {
    Error error;
    auto name = take_text(atspi_accessible_get_name(accessible_.get(), error.out()));
    if (error.failed()) return std::nullopt;
    return name;
  }

  std::optional<EdgeRect> bounding_rectangle() override {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
    if (!component) return std::nullopt;
    Error error;
    auto values =
        on_screen(atspi_component_get_extents(component.get(), placement_.coordinates, error.out()),
                  placement_);
    if (error.failed() || !values) return std::nullopt;
    const auto& v = *values;
    return EdgeRect{v[0], v[1], v[0] + v[2], v[1] + v[3]};
  }

  std::unique_ptr<Element> parent() override {
    Error error;
    Ref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible_.get(), error.out()));
    if (error.failed() || !parent) return nullptr;
    return std::make_unique<AtspiElement>(std::move(parent), placement_);
  }

  std::vector<std::unique_ptr<Element>> children(std::size_t max_count) override {
    std::vector<std::unique_ptr<Element>> elements;
    for (Ref<AtspiAccessible>& child : children_of(accessible_.get(), max_count)) {
      elements.push_back(std::make_unique<AtspiElement>(std::move(child), placement_));
    }
    return elements;
  }

  // Shown is showing and visible: not a page behind another tab, not the
  // item of a closed menu.
  std::optional<bool> is_offscreen() override {
    AtspiStateSet* states = states_of(accessible_.get());
    if (!states) return std::nullopt;
    const bool shown = atspi_state_set_contains(states, ATSPI_STATE_SHOWING) &&
                       atspi_state_set_contains(states, ATSPI_STATE_VISIBLE);
    g_object_unref(states);
    return !shown;
  }

 private:
  Ref<AtspiAccessible> accessible_;
  Placement placement_;
};

class AtspiAutomation final : public Automation {
 public:
  AtspiAutomation(std::shared_ptr<WindowSystem> windows, GMainContext* context)
      : windows_(std::move(windows)), context_(context) {}

  std::unique_ptr<Element> element_from_point(IntPoint point) override {
    auto [frame, placement] = frame_at(point);
    if (!frame) return nullptr;
    const IntPoint at = placement.to_application(point);
    Ref<AtspiAccessible> current = frame;
    for (int depth = 0; depth < kMaxDescent; ++depth) {
      Ref<AtspiComponent> component(atspi_accessible_get_component_iface(current.get()));
      if (!component) break;
      Error error;
      Ref<AtspiAccessible> child = accessible_at(component.get(), at, placement, error);
      // Firefox answers nothing to the first hit test in a page it has just
      // loaded, and the right child when asked again at once (the first tap
      // in a new window then searched the frame's children for the text,
      // 300 ms). The frame holds the point, so something lies there.
      if (depth == 0 && !child && !error.failed())
        child = accessible_at(component.get(), at, placement, error);
      if (error.failed() || !child || child.get() == current.get()) break;
      current = std::move(child);
    }
    return std::make_unique<AtspiElement>(block_of_text_run(std::move(current)), placement);
  }

  std::unique_ptr<Element> focused_element() override {
    const WindowId window = windows_ ? windows_->foreground_window() : 0;
    const std::uint32_t pid = windows_ ? windows_->window_process_id(window) : 0;
    for (const Ref<AtspiAccessible>& frame : frames_of(pid)) {
      if (!has_state(frame.get(), ATSPI_STATE_ACTIVE) && pid == 0) continue;
      if (Ref<AtspiAccessible> focused = focused_in(frame.get())) {
        return std::make_unique<AtspiElement>(std::move(focused),
                                              placement_of(frame.get(), window));
      }
    }
    return nullptr;
  }

  void service() override {
    for (int i = 0; i < 1000 && g_main_context_iteration(context_, FALSE); ++i) {
    }
    serve_connections_here();
    learn_new_applications();
  }

  bool take_unanswered_call() override { return std::exchange(t_call_unanswered, false); }
  bool has_unanswered_call() override { return t_call_unanswered; }

  void set_call_time_out(std::chrono::milliseconds time_out) override {
    if (time_out == g_call_time_out) return;
    g_call_time_out = time_out;
    atspi_set_timeout(static_cast<gint>(time_out.count()), kStartupTimeOutMs);
  }

  // The first question to an application makes libatspi learn it (its
  // connection and its cached tree); asking its frames' states and extents
  // here does that ahead of the first read.
  void warm(std::uint32_t process_id) override {
    for (const Ref<AtspiAccessible>& frame : frames_of(process_id)) learn_frame(frame.get());
  }

 private:
  static void learn_frame(AtspiAccessible* frame) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(frame));
    if (!component) return;
    Error error;
    g_free(atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, error.out()));
  }

  // An application opened while the program runs is learnt as it appears on
  // the bus, not at the user's first tap in it: without a window manager no
  // window is ever activated, so no change of foreground announces it. The
  // applications are looked at once a second at most.
  void learn_new_applications() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_look_ < kApplicationLookInterval) return;
    last_look_ = now;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return;
    std::vector<Ref<AtspiAccessible>> applications = children_of(desktop.get());
    const bool first_look = !looked_;
    looked_ = true;
    for (const Ref<AtspiAccessible>& application : applications) {
      const bool known = std::any_of(known_.begin(), known_.end(), [&](const auto& seen) {
        return seen.get() == application.get();
      });
      if (known || first_look) continue;  // those open at start were warmed then
      for (Ref<AtspiAccessible>& frame : children_of(application.get())) learn_frame(frame.get());
    }
    known_ = std::move(applications);
  }

  static constexpr std::chrono::seconds kApplicationLookInterval{1};
  std::chrono::steady_clock::time_point last_look_{};
  bool looked_ = false;
  std::vector<Ref<AtspiAccessible>> known_;

  // The top-level accessibles of the application with this process (of every
  // application when it is 0), the active ones first.
  std::vector<Ref<AtspiAccessible>> frames_of(std::uint32_t pid) {
    std::vector<Ref<AtspiAccessible>> frames;
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return frames;
    for (Ref<AtspiAccessible>& application : children_of(desktop.get())) {
      if (pid != 0 && process_of(application.get()) != pid) continue;
      for (Ref<AtspiAccessible>& frame : children_of(application.get())) {
        frames.push_back(std::move(frame));
      }
    }
    std::stable_partition(frames.begin(), frames.end(), [](const Ref<AtspiAccessible>& frame) {
      return has_state(frame.get(), ATSPI_STATE_ACTIVE);
    });
    return frames;
  }

  static Ref<AtspiAccessible> accessible_at(AtspiComponent* component, IntPoint at,
                                            const Placement& placement, Error& error) {
    return Ref<AtspiAccessible>(atspi_component_get_accessible_at_point(
        component, at.x, at.y, placement.coordinates, error.out()));
  }

  // A run of text that its parent's text holds too (Chromium's static text
  // pieces between a paragraph's links and its bold words) is read in that
  // parent, where its sentence is whole; anything else stays as it is.
  static Ref<AtspiAccessible> block_of_text_run(Ref<AtspiAccessible> accessible) {
    Error error;
    if (atspi_accessible_get_role(accessible.get(), error.out()) != ATSPI_ROLE_STATIC ||
        error.failed()) {
      return accessible;
    }
    Ref<AtspiAccessible> parent(atspi_accessible_get_parent(accessible.get(), error.out()));
    if (error.failed() || !parent) return accessible;
    if (!Ref<AtspiText>(atspi_accessible_get_text_iface(parent.get()))) return accessible;
    return parent;
  }

  // The showing frame that holds the point, in the application of the
  // window under it, with where that application's positions lie.
  std::pair<Ref<AtspiAccessible>, Placement> frame_at(IntPoint point) {
    const WindowId window = windows_ ? windows_->top_level_window_at(point) : 0;
    const std::uint32_t pid = windows_ ? windows_->window_process_id(window) : 0;
    for (Ref<AtspiAccessible>& frame : frames_of(pid)) {
      if (!has_state(frame.get(), ATSPI_STATE_SHOWING)) continue;
      Ref<AtspiComponent> component(atspi_accessible_get_component_iface(frame.get()));
      if (!component) continue;
      const Placement placement = placement_of(frame.get(), window);
      const IntPoint at = placement.to_application(point);
      Error error;
      if (atspi_component_contains(component.get(), at.x, at.y, placement.coordinates,
                                   error.out()) &&
          !error.failed()) {
        return {std::move(frame), placement};
      }
    }
    return {};
  }

  static std::optional<AtspiRect> frame_extents(AtspiAccessible* frame, AtspiCoordType type) {
    Ref<AtspiComponent> component(atspi_accessible_get_component_iface(frame));
    if (!component) return std::nullopt;
    Error error;
    AtspiRect* rect = atspi_component_get_extents(component.get(), type, error.out());
    if (error.failed() || !rect) return std::nullopt;
    AtspiRect copy = *rect;
    g_free(rect);
    return copy;
  }

  // A frame placed alike on the screen and in its window is either at the
  // screen's origin, where the two are one, or in an application that knows
  // only window positions. Learnt once per application.
  bool knows_only_window_positions(AtspiAccessible* frame) {
    const auto pid = process_of(frame);
    if (pid) {
      if (auto known = window_positions_only_.find(*pid); known != window_positions_only_.end()) {
        return known->second;
      }
    }
    const auto screen = frame_extents(frame, ATSPI_COORD_TYPE_SCREEN);
    const auto window = frame_extents(frame, ATSPI_COORD_TYPE_WINDOW);
    if (!screen || !window) return false;
    const bool alike = screen->x == window->x && screen->y == window->y &&
                       screen->width == window->width && screen->height == window->height;
    if (pid) window_positions_only_[*pid] = alike;
    return alike;
  }

  // Where the frame's positions lie on the screen, for the frame of `window`.
  // The window's margin around the frame (its resize border) is taken to be
  // the same on each side.
  Placement placement_of(AtspiAccessible* frame, WindowId window) {
    if (!windows_ || window == 0 || !knows_only_window_positions(frame)) return {};
    const auto rect = windows_->window_rect(window);
    const auto extents = frame_extents(frame, ATSPI_COORD_TYPE_WINDOW);
    if (!rect || !extents) return {};
    const std::int32_t margin_x = std::max(0, (rect->right - rect->left - extents->width) / 2);
    const std::int32_t margin_y = std::max(0, (rect->bottom - rect->top - extents->height) / 2);
    return Placement{
        .coordinates = ATSPI_COORD_TYPE_WINDOW,
        .offset = {rect->left + margin_x - extents->x, rect->top + margin_y - extents->y}};
  }

  std::map<std::uint32_t, bool> window_positions_only_;

  // The focused accessible below the frame: asked of the frame's collection,
  // else searched for (within a bound).
  Ref<AtspiAccessible> focused_in(AtspiAccessible* frame) {
    if (Ref<AtspiCollection> collection{atspi_accessible_get_collection_iface(frame)}) {
      AtspiStateSet* states = atspi_state_set_new(nullptr);
      atspi_state_set_add(states, ATSPI_STATE_FOCUSED);
      AtspiMatchRule* rule = atspi_match_rule_new(
          states, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
          ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE);
      Error error;
      GArray* matches = atspi_collection_get_matches(
          collection.get(), rule, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
      g_object_unref(rule);
      g_object_unref(states);
      Ref<AtspiAccessible> found;
      if (matches) {
        if (matches->len > 0)
          found = Ref<AtspiAccessible>(g_array_index(matches, AtspiAccessible*, 0));
        for (guint i = 1; i < matches->len; ++i)
          g_object_unref(g_array_index(matches, AtspiAccessible*, i));
        g_array_free(matches, TRUE);
      }
      if (found) return found;
    }
    int budget = kMaxFocusSearch;
    return search_focus(frame, budget);
  }

  Ref<AtspiAccessible> search_focus(AtspiAccessible* accessible, int& budget) {
    for (Ref<AtspiAccessible>& child : children_of(accessible)) {
      if (--budget < 0) return {};
      if (has_state(child.get(), ATSPI_STATE_FOCUSED)) return std::move(child);
      if (Ref<AtspiAccessible> deeper = search_focus(child.get(), budget)) return deeper;
    }
    return {};
  }

  std::shared_ptr<WindowSystem> windows_;
  GMainContext* context_;
};

class AtspiBackend final : public AutomationBackend {
 public:
  explicit AtspiBackend(std::shared_ptr<WindowSystem> windows) : windows_(std::move(windows)) {}

  Result<std::unique_ptr<Automation>, OsError> open() override {
    // libatspi is set up once per process and its connection moved onto a
    // main context of its own, which the automation thread services. It sets
    // the connection up on the default context first: the move is made
    // where that context's loop cannot be dispatching it.
    static GMainContext* context = [] {
      atspi_init();
      GMainContext* own = g_main_context_new();
      const auto move = [own] { atspi_set_main_context(own); };
      if (!run_outside_default_dispatch(move, std::chrono::seconds(2))) move();
      atspi_set_timeout(static_cast<gint>(kUiaCallTimeOut.count()), kStartupTimeOutMs);
      g_automation_context = own;
      return own;
    }();
    if (!atspi_get_a11y_bus()) {
      return fail(OsError::unexpected("the accessibility bus is not reachable"));
    }
    Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
    Error error;
    if (desktop) atspi_accessible_get_child_count(desktop.get(), error.out());
    if (!desktop || error.failed()) {
      return fail(OsError::unexpected("the accessibility registry does not answer" +
                                      (error.failed() ? ": " + error.message() : "")));
    }
    // libatspi's cache stays on: its event handlers read it while a call waits
    // for its reply, and would otherwise call out again from inside that wait.
    return std::make_unique<AtspiAutomation>(windows_, context);
  }

  std::chrono::milliseconds service_interval() const override {
    return std::chrono::milliseconds(1000);
  }

 private:
  std::shared_ptr<WindowSystem> windows_;
};

}  // namespace

std::shared_ptr<AutomationBackend> make_atspi_automation(std::shared_ptr<WindowSystem> windows) {
  return std::make_shared<AtspiBackend>(std::move(windows));
}

}  // namespace quarn::input::linux_backend
