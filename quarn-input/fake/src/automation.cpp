#include "quarn/input/fake/automation.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <utility>

#include "quarn/base/utf8.hpp"
#include "quarn/input/uia.hpp"

namespace quarn::input::fake {
namespace {

bool is_line_space(char32_t c) {
  return c == U' ' || c == U'\t';
}

}  // namespace

// ---------------------------------------------------------------- FakeDocument

FakeDocument::FakeDocument(std::string text, FakeLayout layout)
    : text_(std::move(text)), layout_(layout) {
  text::for_each_scalar(
      text_, [&](char32_t, std::size_t offset, std::size_t) { byte_offsets_.push_back(offset); });
  byte_offsets_.push_back(text_.size());

  line_starts_.push_back(0);
  paragraph_starts_.push_back(0);
  std::size_t column = 0;
  for (std::size_t i = 0; i < size(); ++i) {
    line_of_.push_back(line_starts_.size() - 1);
    if (char_at(i) == U'\n') {
      line_starts_.push_back(i + 1);
      paragraph_starts_.push_back(i + 1);
      column = 0;
    } else if (++column == layout_.wrap_columns && i + 1 < size() && char_at(i + 1) != U'\n') {
      line_starts_.push_back(i + 1);
      column = 0;
    }
  }
}

char32_t FakeDocument::char_at(std::size_t index) const {
  return text::decode_at(text_, byte_offsets_[index]).scalar;
}

bool FakeDocument::is_blank_at(std::size_t index) const {
  return text::is_white_space(char_at(index));
}

std::string FakeDocument::slice(std::size_t begin, std::size_t end) const {
  begin = std::min(begin, size());
  end = std::clamp(end, begin, size());
  return text_.substr(byte_offsets_[begin], byte_offsets_[end] - byte_offsets_[begin]);
}

std::optional<std::size_t> FakeDocument::offset_at(double x, double y, bool snap) const {
  const double line_value = std::floor((y - layout_.top) / layout_.line_height);
  const double column_value = std::floor((x - layout_.left) / layout_.char_width);
  const double last_line = static_cast<double>(line_starts_.size() - 1);
  if (!snap && (line_value < 0 || line_value > last_line || column_value < 0)) return std::nullopt;
  const auto line = static_cast<std::size_t>(std::clamp(line_value, 0.0, last_line));
  const std::size_t start = line_starts_[line];
  const std::size_t end = line + 1 < line_starts_.size() ? line_starts_[line + 1] : size();
  const auto column = static_cast<std::size_t>(std::max(column_value, 0.0));
  if (start + column < end) return start + column;
  if (end > start && char_at(end - 1) == U'\n') return end - 1;  // past the line's end
  return end == size() ? end : end - 1;
}

ScreenRect FakeDocument::char_rect(std::size_t index) const {
  const std::size_t line = index < size() ? line_of_[index] : line_starts_.size() - 1;
  const std::size_t column = index - line_starts_[line];
  return {layout_.left + static_cast<double>(column) * layout_.char_width,
          layout_.top + static_cast<double>(line) * layout_.line_height, layout_.char_width,
          layout_.line_height};
}

std::vector<ScreenRect> FakeDocument::range_rects(CharRange range) const {
  std::vector<ScreenRect> rects;
  range.end = std::min(range.end, size());
  std::size_t i = range.begin;
  while (i < range.end) {
    const std::size_t line = line_of_[i];
    const std::size_t line_end = line + 1 < line_starts_.size() ? line_starts_[line + 1] : size();
    const std::size_t stop = std::min(range.end, line_end);
    ScreenRect rect = char_rect(i);
    rect.width = static_cast<double>(stop - i) * layout_.char_width;
    rects.push_back(rect);
    i = stop;
  }
  return rects;
}

std::optional<CharRange> FakeDocument::find(std::string_view needle, std::size_t occurrence) const {
  std::size_t at = text_.find(needle);
  for (std::size_t n = 0; at != std::string::npos && n < occurrence; ++n) {
    at = text_.find(needle, at + 1);
  }
  if (at == std::string::npos || needle.empty()) return std::nullopt;
  auto index_of = [&](std::size_t byte) {
    return static_cast<std::size_t>(
        std::lower_bound(byte_offsets_.begin(), byte_offsets_.end(), byte) - byte_offsets_.begin());
  };
  return CharRange{index_of(at), index_of(at + needle.size())};
}

std::optional<Point> FakeDocument::centre_of(std::string_view needle,
                                             std::size_t occurrence) const {
  auto range = find(needle, occurrence);
  if (!range) return std::nullopt;
  const ScreenRect rect = range_rects(*range).front();
  return Point{rect.x + rect.width / 2.0, rect.y + rect.height / 2.0};
}

CharRange FakeDocument::word_at(std::size_t index) const {
  if (index >= size()) return {size(), size()};
  std::size_t begin = index;
  if (is_line_space(char_at(index))) {
    while (begin > 0 && is_line_space(char_at(begin - 1))) --begin;
    if (begin == 0 || is_blank_at(begin - 1)) {  // leading blanks are a unit of their own
      std::size_t end = index;
      while (end < size() && is_line_space(char_at(end))) ++end;
      return {begin, end};
    }
  } else if (is_blank_at(index)) {
    return {index, index + 1};  // a line feed
  }
  while (begin > 0 && !is_blank_at(begin - 1)) --begin;
  std::size_t end = std::max(index, begin);
  while (end < size() && !is_blank_at(end)) ++end;
  while (end < size() && is_line_space(char_at(end))) ++end;
  return {begin, end};
}

CharRange FakeDocument::paragraph_at(std::size_t index) const {
  if (size() == 0) return {0, 0};
  index = std::min(index, size() - 1);
  auto next = std::upper_bound(paragraph_starts_.begin(), paragraph_starts_.end(), index);
  const std::size_t begin = *std::prev(next);
  return {begin, next == paragraph_starts_.end() ? size() : *next};
}

// ---------------------------------------------------------------- FakeElement

FakeElement& FakeElement::add_child(FakeElementSpec spec) {
  children_.push_back(std::make_unique<FakeElement>(std::move(spec), this));
  return *children_.back();
}

bool FakeElement::answer_call(std::chrono::milliseconds call_time_out) {
  if (faults_.calls_timing_out > 0) {
    --faults_.calls_timing_out;
    timed_out_ = true;
    return false;
  }
  if (faults_.reply_time && *faults_.reply_time > call_time_out) {
    timed_out_ = true;
    return false;
  }
  if (faults_.calls_before_failing && calls_answered_ >= *faults_.calls_before_failing) {
    return false;
  }
  ++calls_answered_;
  return true;
}

bool FakeElement::take_timed_out() {
  bool timed_out = std::exchange(timed_out_, false);
  for (auto& child : children_) timed_out = child->take_timed_out() || timed_out;
  return timed_out;
}

bool FakeElement::timed_out() const {
  return timed_out_ || std::any_of(children_.begin(), children_.end(),
                                   [](const auto& child) { return child->timed_out(); });
}

FakeElement& FakeElement::set_document(FakeDocument document) {
  document_ = std::move(document);
  return *this;
}

// ---------------------------------------------------------------- FakeAutomation

struct FakeAutomation::State {
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::unique_ptr<FakeElement>> roots;
  FakeElement* focused = nullptr;
  std::optional<OsError> start_failure;
  std::shared_ptr<BlockingClock> cost_clock;
  Duration cost{};
  bool paused = false;
  bool blocked = false;
  std::size_t calls = 0;
  std::size_t lookups = 0;
  std::size_t services = 0;
  std::vector<std::uint32_t> warmed;
  std::chrono::milliseconds time_out = kUiaCallTimeOut;

  std::chrono::milliseconds call_time_out() const {
    std::lock_guard lock(mutex);
    return time_out;
  }

  // One provider call: counted, and paid for on the slow clock.
  void call() {
    std::shared_ptr<BlockingClock> clock;
    Duration duration;
    {
      std::lock_guard lock(mutex);
      ++calls;
      clock = cost_clock;
      duration = cost;
    }
    if (clock) clock->sleep_for(duration);
  }

  void wait_while_paused() {
    std::unique_lock lock(mutex);
    if (!paused) return;
    blocked = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !paused; });
    blocked = false;
  }
};

namespace {

using State = FakeAutomation::State;

}  // namespace

class FakeTextRange final : public TextRange {
 public:
  FakeTextRange(std::shared_ptr<State> state, FakeElement* element, CharRange range)
      : state_(std::move(state)), element_(element), range_(range) {}

  std::unique_ptr<TextRange> clone() const override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return nullptr;
    return std::make_unique<FakeTextRange>(state_, element_, range_);
  }

  bool expand_to_enclosing_unit(TextUnit unit) override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return false;
    const FakeDocument& document = *element_->document_;
    switch (unit) {
      case TextUnit::Character:
        range_.end = std::min(range_.begin + 1, document.size());
        return true;
      case TextUnit::Word:
        if (element_->faults_.no_word) return false;
        range_ = document.word_at(range_.begin);
        return true;
      case TextUnit::Paragraph: {
        if (element_->faults_.no_paragraph) return false;
        const CharRange first = document.paragraph_at(range_.begin);
        const CharRange last =
            document.paragraph_at(range_.end > range_.begin ? range_.end - 1 : range_.begin);
        range_ = {first.begin, std::max(first.end, last.end)};
        return true;
      }
    }
    return false;
  }

  std::optional<std::string> text(std::int32_t max_length) override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    ++element_->text_reads_;
    const std::size_t limit = static_cast<std::size_t>(std::max(max_length, 0));
    return element_->document_->slice(range_.begin, std::min(range_.end, range_.begin + limit));
  }

  std::optional<std::int32_t> move(TextUnit unit, std::int32_t count) override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    if (element_->faults_.moved_by) return element_->faults_.moved_by;
    if (unit != TextUnit::Character) return std::nullopt;
    const auto size = static_cast<std::int64_t>(element_->document_->size());
    const std::int64_t target =
        std::clamp<std::int64_t>(static_cast<std::int64_t>(range_.begin) + count, 0, size);
    const auto moved = static_cast<std::int32_t>(target - static_cast<std::int64_t>(range_.begin));
    range_ = {static_cast<std::size_t>(target), static_cast<std::size_t>(target)};
    return moved;
  }

  bool move_end_to_start_of(const TextRange& other) override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return false;
    const auto* fake = dynamic_cast<const FakeTextRange*>(&other);
    if (!fake || fake->element_ != element_) return false;
    range_.end = fake->range_.begin;
    range_.begin = std::min(range_.begin, range_.end);
    return true;
  }

  std::optional<std::vector<double>> bounding_rectangles() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    std::vector<double> values;
    if (element_->faults_.no_rectangles || range_.begin == range_.end) return values;
    const FakeDocument& document = *element_->document_;
    // Each paragraph laid out alone and placed at the text's top.
    const double lifted = element_->faults_.paragraphs_on_first_line
                              ? document.char_rect(document.paragraph_at(range_.begin).begin).y -
                                    document.char_rect(0).y
                              : 0.0;
    const bool unplaced = element_->faults_.line_feeds_unplaced && range_.end == range_.begin + 1 &&
                          document.slice(range_.begin, range_.end) == "\n";
    for (const ScreenRect& rect : document.range_rects(range_)) {
      const bool flat = unplaced || element_->faults_.rectangles_without_height;
      values.insert(values.end(), {rect.x, rect.y - lifted, unplaced ? 0.0 : rect.width,
                                   flat ? 0.0 : rect.height});
    }
    return values;
  }

 private:
  std::shared_ptr<State> state_;
  FakeElement* element_;
  CharRange range_;
};

class FakeTextPattern final : public TextPattern {
 public:
  FakeTextPattern(std::shared_ptr<State> state, FakeElement* element)
      : state_(std::move(state)), element_(element) {}

  std::unique_ptr<TextRange> range_from_point(IntPoint point) override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return nullptr;
    if (element_->faults_.no_range_from_point || element_->faults_.paragraphs_on_first_line) {
      return nullptr;
    }
    auto offset =
        element_->document_->offset_at(point.x, point.y, element_->faults_.snap_to_nearest);
    if (element_->faults_.offset_zero_at_every_point) offset = 0;
    if (!offset) return nullptr;
    return std::make_unique<FakeTextRange>(state_, element_, CharRange{*offset, *offset});
  }

  std::optional<std::vector<std::unique_ptr<TextRange>>> selection() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    if (element_->faults_.no_selection) return std::nullopt;
    std::vector<std::unique_ptr<TextRange>> ranges;
    for (const CharRange& range : element_->document_->selection()) {
      ranges.push_back(std::make_unique<FakeTextRange>(state_, element_, range));
    }
    return ranges;
  }

  std::optional<std::int32_t> character_count() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    return static_cast<std::int32_t>(element_->document_->size());
  }

  std::unique_ptr<TextRange> characters(std::int32_t start, std::int32_t end) override {
    const auto size = element_->document_->size();
    const auto begin = std::min<std::size_t>(static_cast<std::size_t>(std::max(start, 0)), size);
    const auto stop =
        std::clamp<std::size_t>(static_cast<std::size_t>(std::max(end, 0)), begin, size);
    return std::make_unique<FakeTextRange>(state_, element_, CharRange{begin, stop});
  }

 private:
  std::shared_ptr<State> state_;
  FakeElement* element_;
};

class FakeElementView final : public Element {
 public:
  FakeElementView(std::shared_ptr<State> state, FakeElement* element)
      : state_(std::move(state)), element_(element) {}

  std::optional<std::uint32_t> process_id() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    if (element_->spec_.process_id == 0) return std::nullopt;
    return element_->spec_.process_id;
  }
  std::optional<bool> is_password() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    return element_->spec_.password;
  }
  std::unique_ptr<TextPattern> text_pattern() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return nullptr;
    if (!element_->document_) return nullptr;
    if (element_->pattern_asks_ < element_->faults_.pattern_hidden_for_reads) {
      ++element_->pattern_asks_;
      return nullptr;
    }
    return std::make_unique<FakeTextPattern>(state_, element_);
  }
  std::optional<std::string> value() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    return element_->spec_.value;
  }
  std::optional<std::string> name() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    return element_->spec_.name;
  }
  std::optional<EdgeRect> bounding_rectangle() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    if (!element_->spec_.bounds) return std::nullopt;
    const ScreenRect& b = *element_->spec_.bounds;
    return EdgeRect{b.left(), b.top(), b.right(), b.bottom()};
  }
  std::unique_ptr<Element> parent() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out()) || !element_->parent_) return nullptr;
    return std::make_unique<FakeElementView>(state_, element_->parent_);
  }
  std::vector<std::unique_ptr<Element>> children(std::size_t max_count) override {
    state_->call();
    std::vector<std::unique_ptr<Element>> views;
    if (!element_->answer_call(state_->call_time_out())) return views;
    for (const auto& child : element_->children_) {
      if (views.size() == max_count) break;
      views.push_back(std::make_unique<FakeElementView>(state_, child.get()));
    }
    return views;
  }
  std::optional<bool> is_offscreen() override {
    state_->call();
    if (!element_->answer_call(state_->call_time_out())) return std::nullopt;
    return element_->spec_.offscreen;
  }

 private:
  std::shared_ptr<State> state_;
  FakeElement* element_;
};

namespace {

bool contains(const std::optional<ScreenRect>& rect, IntPoint point) {
  return rect && rect->left() <= point.x && point.x < rect->right() && rect->top() <= point.y &&
         point.y < rect->bottom();
}

FakeElement* deepest_at(const std::vector<std::unique_ptr<FakeElement>>& elements, IntPoint point) {
  for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
    if ((*it)->spec().offscreen || !contains((*it)->spec().bounds, point)) continue;
    if ((*it)->faults().hit_test_stops_here) return it->get();
    FakeElement* inner = deepest_at((*it)->children(), point);
    return inner ? inner : it->get();
  }
  return nullptr;
}

class FakeAutomationSession final : public Automation {
 public:
  explicit FakeAutomationSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

  std::unique_ptr<Element> element_from_point(IntPoint point) override {
    state_->wait_while_paused();
    state_->call();
    FakeElement* element;
    {
      std::lock_guard lock(state_->mutex);
      ++state_->lookups;
      element = deepest_at(state_->roots, point);
    }
    if (!element) return nullptr;
    return std::make_unique<FakeElementView>(state_, element);
  }

  std::unique_ptr<Element> focused_element() override {
    state_->wait_while_paused();
    state_->call();
    FakeElement* element;
    {
      std::lock_guard lock(state_->mutex);
      element = state_->focused;
    }
    if (!element) return nullptr;
    return std::make_unique<FakeElementView>(state_, element);
  }

  void service() override {
    std::lock_guard lock(state_->mutex);
    ++state_->services;
  }

  void set_call_time_out(std::chrono::milliseconds call_time_out) override {
    std::lock_guard lock(state_->mutex);
    state_->time_out = call_time_out;
  }

  bool has_unanswered_call() override {
    std::lock_guard lock(state_->mutex);
    return std::any_of(state_->roots.begin(), state_->roots.end(),
                       [](const auto& root) { return root->timed_out(); });
  }

  bool take_unanswered_call() override {
    std::lock_guard lock(state_->mutex);
    bool timed_out = false;
    for (auto& root : state_->roots) timed_out = root->take_timed_out() || timed_out;
    return timed_out;
  }

  void warm(std::uint32_t process_id) override {
    state_->wait_while_paused();
    std::lock_guard lock(state_->mutex);
    state_->warmed.push_back(process_id);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

FakeAutomation::FakeAutomation() : state_(std::make_shared<State>()) {}
FakeAutomation::~FakeAutomation() = default;

FakeElement& FakeAutomation::add_element(FakeElementSpec spec) {
  std::lock_guard lock(state_->mutex);
  state_->roots.push_back(std::make_unique<FakeElement>(std::move(spec), nullptr));
  return *state_->roots.back();
}

void FakeAutomation::clear() {
  std::lock_guard lock(state_->mutex);
  state_->roots.clear();
  state_->focused = nullptr;
}

void FakeAutomation::focus(FakeElement* element) {
  std::lock_guard lock(state_->mutex);
  state_->focused = element;
}

void FakeAutomation::fail_start(OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->start_failure = std::move(error);
}

void FakeAutomation::set_call_cost(std::shared_ptr<BlockingClock> clock, Duration cost) {
  std::lock_guard lock(state_->mutex);
  state_->cost_clock = std::move(clock);
  state_->cost = cost;
}

void FakeAutomation::pause_reads() {
  std::lock_guard lock(state_->mutex);
  state_->paused = true;
}

void FakeAutomation::wait_until_blocked() {
  std::unique_lock lock(state_->mutex);
  state_->changed.wait(lock, [&] { return state_->blocked; });
}

void FakeAutomation::resume_reads() {
  {
    std::lock_guard lock(state_->mutex);
    state_->paused = false;
  }
  state_->changed.notify_all();
}

std::size_t FakeAutomation::calls() const {
  std::lock_guard lock(state_->mutex);
  return state_->calls;
}

std::size_t FakeAutomation::element_lookups() const {
  std::lock_guard lock(state_->mutex);
  return state_->lookups;
}

std::size_t FakeAutomation::services() const {
  std::lock_guard lock(state_->mutex);
  return state_->services;
}

std::vector<std::uint32_t> FakeAutomation::warmed() const {
  std::lock_guard lock(state_->mutex);
  return state_->warmed;
}

Result<std::unique_ptr<Automation>, OsError> FakeAutomation::open() {
  std::lock_guard lock(state_->mutex);
  if (state_->start_failure) return fail(*state_->start_failure);
  return std::make_unique<FakeAutomationSession>(state_);
}

}  // namespace quarn::input::fake
