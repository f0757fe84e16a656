#include "quarn/input/uia.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "quarn/base/utf8.hpp"
#include "quarn/core/segment.hpp"
#include "quarn/core/text.hpp"
#include "quarn/input/window.hpp"
#include "uia_character_search.hpp"
#include "uia_text.hpp"

namespace quarn::input {
namespace {

constexpr int kMaxAncestors = 8;
// The search below an element that answered nothing: how deep it goes, how
// many elements it looks at and how many children of each.
constexpr int kMaxSearchDepth = 6;
constexpr std::size_t kMaxSearchedElements = 64;
constexpr std::size_t kMaxChildrenPerElement = 32;
constexpr std::size_t kMaxSelectionRanges = 64;
constexpr std::size_t kMaxSelectionCharacters = 16000;
constexpr std::int32_t kUnplacedTextLimit = 32000;

// The time left for one read, and whether its provider still answers in time.
class Deadline {
 public:
  Deadline(BlockingClock& clock, MonotonicTime start, Duration budget,
           Automation* automation = nullptr)
      : clock_(clock), at_(start + budget), automation_(automation) {}
  bool passed() const { return clock_.now() >= at_; }
  bool leaves(Duration pause) const { return clock_.now() + pause < at_; }
  bool provider_answering() const { return !automation_ || !automation_->has_unanswered_call(); }

 private:
  BlockingClock& clock_;
  MonotonicTime at_;
  Automation* automation_;
};

Duration elapsed_since(BlockingClock& clock, MonotonicTime start) {
  return std::max(clock.now() - start, Duration::zero());
}

std::optional<std::uint32_t> positive(std::optional<std::uint32_t> id) {
  if (id && *id > 0) return id;
  return std::nullopt;
}

std::optional<std::string> range_text(TextRange& range, std::int32_t max_length) {
  return range.text(max_length);
}

std::unique_ptr<TextRange> expand_range(const TextRange& range, TextUnit unit) {
  auto copy = range.clone();
  if (!copy || !copy->expand_to_enclosing_unit(unit)) return nullptr;
  return copy;
}

// The text from the start of `outer` to the start of `inner`.
std::optional<std::string> range_prefix_text(const TextRange& outer, const TextRange& inner) {
  auto copy = outer.clone();
  if (!copy || !copy->move_end_to_start_of(inner)) return std::nullopt;
  return range_text(*copy, kParagraphTextLimit);
}

std::vector<ScreenRect> range_bounding_rects(TextRange& range) {
  auto values = range.bounding_rectangles();
  if (!values) return {};
  return rects_from_values(*values);
}

std::optional<ScreenRect> element_rect(Element& element, double min_size) {
  auto edges = element.bounding_rectangle();
  if (!edges) return std::nullopt;
  ScreenRect rect = screen_rect_of(edges->left, edges->top, edges->right, edges->bottom);
  if (!(rect.width > min_size && rect.height > min_size)) return std::nullopt;
  return rect;
}

struct FoundPattern {
  std::unique_ptr<TextPattern> pattern;
  bool on_element = false;
};
struct PasswordField {};
struct NoPattern {};
using PatternSearch = std::variant<FoundPattern, PasswordField, NoPattern>;

// The element and at most 8 ancestors, upwards; the first text pattern wins,
// a password field on the way stops the search.
PatternSearch find_text_pattern_element(Element& element, bool skip_own_password,
                                        const Deadline& deadline) {
  Element* current = &element;
  std::unique_ptr<Element> ancestor;
  for (int depth = 0; depth <= kMaxAncestors; ++depth) {
    if (deadline.passed()) return NoPattern{};
    if (!(depth == 0 && skip_own_password) && current->is_password().value_or(false)) {
      return PasswordField{};
    }
    if (auto pattern = current->text_pattern()) return FoundPattern{std::move(pattern), depth == 0};
    if (depth == kMaxAncestors) break;
    auto parent = current->parent();
    if (!parent) break;
    ancestor = std::move(parent);
    current = ancestor.get();
  }
  return NoPattern{};
}

struct PatternWord {
  UiaWord word;
};
struct Unreadable {
  bool pattern_on_element = false;
  std::optional<std::string> unplaced_text{};  // a text whose place under the point is unknown
  // The provider gave an offset at the point but no word there, or no place
  // for its word (KDE's editor component answers 0 at every point and gives
  // its characters no height).
  bool provider_gave_no_word = false;
};
using TextPatternOutcome = std::variant<PatternWord, PasswordField, Unreadable>;

// The text of a provider that could not place the point in it.
Unreadable unplaced(TextPattern& pattern, bool on_element) {
  Unreadable outcome{on_element};
  const auto count = pattern.character_count();
  if (!count || *count <= 0) return outcome;
  auto all = pattern.characters(0, std::min(*count, kUnplacedTextLimit));
  if (all) outcome.unplaced_text = all->text(kUnplacedTextLimit);
  return outcome;
}

// The word at the point's range and its sentence.
TextPatternOutcome read_word_at(std::unique_ptr<TextRange> point_range, bool on_element, double x,
                                double y, const Deadline& deadline) {
  const Unreadable unreadable{on_element};
  if (deadline.passed()) return unreadable;
  auto word_range = expand_range(*point_range, TextUnit::Word);
  if (!word_range) {
    return Unreadable{.pattern_on_element = on_element, .provider_gave_no_word = true};
  }
  auto word_text = range_text(*word_range, kWordTextLimit);
  if (!word_text) return unreadable;

  if (text::is_blank(*word_text)) {  // on white space: the word before it
    if (auto moved = point_range->clone()) {
      if (moved->move(TextUnit::Character, -1) == -1) {
        auto before = expand_range(*moved, TextUnit::Word);
        auto before_text = before ? range_text(*before, kWordTextLimit) : std::nullopt;
        if (!before_text) return unreadable;
        word_range = std::move(before);
        word_text = std::move(before_text);
        point_range = std::move(moved);
      }
    }
  }
  if (!has_letter(*word_text) || deadline.passed()) return unreadable;

  const auto rect_values = word_range->bounding_rectangles();
  const std::vector<ScreenRect> rects =
      rect_values ? rects_from_values(*rect_values) : std::vector<ScreenRect>{};
  if (rect_values && !rect_values->empty() && rects.empty()) {
    // Rectangles without a size: nothing tells whether the word is under the point.
    return Unreadable{.pattern_on_element = on_element, .provider_gave_no_word = true};
  }
  if (!rects.empty() && std::none_of(rects.begin(), rects.end(), [&](const ScreenRect& rect) {
        return grown_rect_contains(rect, x, y);
      })) {
    return unreadable;  // a provider that snapped empty space to the nearest word
  }

  auto paragraph = expand_range(*word_range, TextUnit::Paragraph);
  if (!paragraph || deadline.passed()) return unreadable;
  auto paragraph_text = range_text(*paragraph, kParagraphTextLimit);
  if (!paragraph_text) return unreadable;
  auto prefix = range_prefix_text(*paragraph, *word_range);
  if (!prefix) return unreadable;

  WordLocation location =
      locate_word_in_paragraph(*paragraph_text, *prefix, *word_text, std::nullopt);
  if (std::holds_alternative<AmbiguousWord>(location)) {
    auto caret_prefix =
        deadline.passed() ? std::nullopt : range_prefix_text(*paragraph, *point_range);
    if (!caret_prefix) return unreadable;
    location = locate_word_in_paragraph(*paragraph_text, *prefix, *word_text, *caret_prefix);
  }
  auto* located = std::get_if<LocatedWord>(&location);
  if (!located) return unreadable;
  return PatternWord{UiaWord{
      .word = std::move(located->word),
      .sentence = std::move(located->sentence),
      .context = std::move(located->context),
      .rect = word_rect_at_point(rects, x, y),
      .source = WordSource::TextPattern,
  }};
}

TextPatternOutcome read_pattern_at_point(TextPattern& pattern, bool on_element, double x, double y,
                                         const Deadline& deadline) {
  auto point_range = pattern.range_from_point(round_point(x, y));
  if (point_range) {
    TextPatternOutcome outcome = read_word_at(std::move(point_range), on_element, x, y, deadline);
    const auto* unreadable = std::get_if<Unreadable>(&outcome);
    if (!unreadable || !unreadable->provider_gave_no_word) return outcome;
  }
  // Some providers cannot tell the character at a point, but place each
  // character right; others give an offset there that is no word. One that
  // let the call time out is only busy: it is asked again as it is
  // (serve_text_at_point), not searched.
  const auto in_time = [&] { return !deadline.passed() && deadline.provider_answering(); };
  if (!in_time()) return Unreadable{on_element};
  point_range = character_at_point(pattern, x, y, in_time);
  if (!point_range) return in_time() ? unplaced(pattern, on_element) : Unreadable{on_element};
  // Such a provider may give no word at its characters either: its text
  // then goes with the area too.
  TextPatternOutcome outcome = read_word_at(std::move(point_range), on_element, x, y, deadline);
  if (std::holds_alternative<Unreadable>(outcome) && in_time()) {
    return unplaced(pattern, on_element);
  }
  return outcome;
}

TextPatternOutcome read_text_pattern_at_point(Element& element, double x, double y,
                                              const Deadline& deadline) {
  PatternSearch search = find_text_pattern_element(element, true, deadline);
  if (std::holds_alternative<PasswordField>(search)) return PasswordField{};
  if (std::holds_alternative<NoPattern>(search)) return Unreadable{false};
  auto& found = std::get<FoundPattern>(search);
  return read_pattern_at_point(*found.pattern, found.on_element, x, y, deadline);
}

bool contains_point(const EdgeRect& edges, double x, double y) {
  return edges.left <= x && x < edges.right && edges.top <= y && y < edges.bottom;
}

// The elements below one that answered nothing at the point, for the text
// under it: a tab list whose page lies outside its tab, a pane the
// provider's hit test does not enter. Hidden and off-screen elements are
// left out with everything below them. The children that hold the point
// come first, then those without extents (a terminal's notebook page has
// none, its terminal does), then what lies below those whose extents are
// empty (-1 x -1: the tab of a terminal's only page, whose header is not
// shown while the terminal below it is; such an element's own text is not
// read), then those shown elsewhere (a tab's page lies outside the tab).
// The search is bounded in depth and in elements looked at.
class TextBelowSearch {
 public:
  TextBelowSearch(double x, double y, const Deadline& deadline)
      : x_(x), y_(y), deadline_(deadline) {}

  std::optional<TextPatternOutcome> search(Element& element) { return visit(element, 1); }

 private:
  std::optional<TextPatternOutcome> visit(Element& element, int depth) {
    if (depth > kMaxSearchDepth) return std::nullopt;
    std::vector<std::unique_ptr<Element>> unplaced;
    std::vector<std::unique_ptr<Element>> empty;
    std::vector<std::unique_ptr<Element>> elsewhere;
    for (std::unique_ptr<Element>& child : element.children(kMaxChildrenPerElement)) {
      if (looked_at_ == kMaxSearchedElements || deadline_.passed()) return std::nullopt;
      ++looked_at_;
      if (child->is_offscreen().value_or(false)) continue;
      auto edges = child->bounding_rectangle();
      if (!edges) {
        unplaced.push_back(std::move(child));
        continue;
      }
      if (!(edges->right > edges->left && edges->bottom > edges->top)) {
        empty.push_back(std::move(child));
        continue;
      }
      if (!contains_point(*edges, x_, y_)) {
        elsewhere.push_back(std::move(child));
        continue;
      }
      if (auto found = enter(*child, depth)) return found;
    }
    for (std::unique_ptr<Element>& child : unplaced) {
      if (auto found = enter(*child, depth)) return found;
    }
    for (std::unique_ptr<Element>& child : empty) {
      if (auto found = visit(*child, depth + 1)) return found;
    }
    for (std::unique_ptr<Element>& child : elsewhere) {
      if (auto found = visit(*child, depth + 1)) return found;
    }
    return std::nullopt;
  }

  // The child's own text at the point, else what lies below it.
  std::optional<TextPatternOutcome> enter(Element& child, int depth) {
    if (child.is_password().value_or(false)) return PasswordField{};
    if (auto pattern = child.text_pattern()) {
      TextPatternOutcome outcome = read_pattern_at_point(*pattern, true, x_, y_, deadline_);
      if (!std::holds_alternative<Unreadable>(outcome)) return outcome;
    }
    return visit(child, depth + 1);
  }

  double x_;
  double y_;
  const Deadline& deadline_;
  std::size_t looked_at_ = 0;
};

struct ElementRead {
  UiaPointResult result;
  std::optional<std::uint32_t> process_id;
};

ElementRead read_element_at_point(UiaThreadState& state, double x, double y,
                                  const Deadline& deadline) {
  auto element = state.automation.element_from_point(round_point(x, y));
  if (!element) return {UiaNothing{}, std::nullopt};
  ElementRead read{UiaNothing{}, positive(element->process_id())};
  if (element->is_password().value_or(false)) {
    read.result = UiaPassword{};
    return read;
  }
  TextPatternOutcome outcome = read_text_pattern_at_point(*element, x, y, deadline);
  if (auto* word = std::get_if<PatternWord>(&outcome)) {
    read.result = std::move(word->word);
    return read;
  }
  if (std::holds_alternative<PasswordField>(outcome)) {
    read.result = UiaPassword{};
    return read;
  }
  const bool pattern_on_element = std::get<Unreadable>(outcome).pattern_on_element;
  std::optional<std::string> unplaced_text = std::move(std::get<Unreadable>(outcome).unplaced_text);

  std::optional<std::string> word;
  WordSource source = WordSource::Value;
  if (!deadline.passed()) {
    if (auto value = element->value()) word = single_word_of(*value);
    if (!word && !pattern_on_element && !deadline.passed()) {
      if (auto name = element->name()) word = single_word_of(*name);
      source = WordSource::Name;
    }
  }
  if (word) {
    read.result = UiaWord{.word = std::move(*word),
                          .sentence = std::nullopt,
                          .context = std::nullopt,
                          .rect = element_rect(*element, 0.0),
                          .source = source};
    return read;
  }
  if (!deadline.passed()) {
    if (auto below = TextBelowSearch(x, y, deadline).search(*element)) {
      if (auto* found = std::get_if<PatternWord>(&*below)) {
        read.result = std::move(found->word);
      } else {
        read.result = UiaPassword{};
      }
      return read;
    }
  }
  UiaRegion region;
  region.unplaced_text = std::move(unplaced_text);
  if (!deadline.passed()) region.element_rect = element_rect(*element, 4.0);
  if (state.windows) region.window_frame = window_frame_at_point(*state.windows, x, y);
  read.result = region;
  return read;
}

bool offers_recognition(const UiaPointResult& result) {
  return std::holds_alternative<UiaRegion>(result) || std::holds_alternative<UiaNothing>(result);
}

// A provider that gave its text but not the place of the point in it has
// answered: reading it again after a pause gives the same.
bool gave_its_text(const UiaPointResult& result) {
  const auto* region = std::get_if<UiaRegion>(&result);
  return region && region->unplaced_text;
}

// Sentence and context of a selection of one range, when its paragraph holds more.
void add_selection_surroundings(TextRange& range, std::string_view range_text_read,
                                std::string_view selected, UiaSelectionText& out) {
  auto paragraph = expand_range(range, TextUnit::Paragraph);
  if (!paragraph) return;
  auto paragraph_text = range_text(*paragraph, kParagraphTextLimit);
  if (!paragraph_text) return;
  auto prefix = range_prefix_text(*paragraph, range);
  if (!prefix) return;
  auto span = word_range_in_paragraph(*paragraph_text, *prefix, range_text_read);
  if (!span) return;
  if (text::trim(*paragraph_text).size() <= selected.size()) return;

  core::ContextWindow window =
      core::context_window(*paragraph_text, span->start, kContextCharacters);
  const auto sentence_span = core::sentence_span_at(window.text, window.offset)
                                 .value_or(core::Span{0, window.text.size()});
  const std::size_t selection_end = window.offset + (span->end - span->start);
  if (selection_end <= sentence_span.end) {
    std::string_view sentence =
        text::trim(std::string_view(window.text).substr(sentence_span.start, sentence_span.size()));
    if (!sentence.empty()) out.sentence = std::string(sentence);
  }
  out.context = std::string(text::trim(window.text));
}

}  // namespace

bool has_letter(std::string_view text) {
  bool found = false;
  text::for_each_scalar(text, [&](char32_t c, std::size_t, std::size_t) {
    if (found) return;
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) {
      found = true;
    } else if (c >= 0xAA && c != text::kReplacement) {
      found = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
    }
  });
  return found;
}

std::optional<ByteRange> word_range_in_paragraph(std::string_view paragraph,
                                                 std::string_view prefix, std::string_view word) {
  if (!paragraph.starts_with(prefix)) return std::nullopt;
  const std::string_view trimmed = text::trim(word);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t start = prefix.size() + (word.size() - text::trim_start(word).size());
  if (start > paragraph.size() || !text::is_char_boundary(paragraph, start)) return std::nullopt;
  if (paragraph.substr(start, trimmed.size()) != trimmed) return std::nullopt;
  return ByteRange{start, start + trimmed.size()};
}

WordLocation locate_word_in_paragraph(std::string_view paragraph, std::string_view prefix,
                                      std::string_view word,
                                      std::optional<std::string_view> caret_prefix) {
  auto range = word_range_in_paragraph(paragraph, prefix, word);
  if (!range) return WordNotFound{};
  const std::size_t low = text::floor_char_boundary(
      paragraph,
      range->start < kSegmentationWindowBytes ? 0 : range->start - kSegmentationWindowBytes);
  const std::size_t high = text::ceil_char_boundary(
      paragraph, std::min(range->end + kSegmentationWindowBytes, paragraph.size()));

  std::vector<ByteRange> candidates;
  const std::string_view window = paragraph.substr(low, high - low);
  for (const core::Span& span : core::word_spans(window)) {
    const ByteRange candidate{span.start + low, span.end + low};
    if (candidate.start < range->end && candidate.end > range->start &&
        has_letter(paragraph.substr(candidate.start, candidate.end - candidate.start))) {
      candidates.push_back(candidate);
    }
  }
  if (candidates.empty()) return WordNotFound{};

  ByteRange chosen = candidates.front();
  if (candidates.size() > 1) {
    if (!caret_prefix) return AmbiguousWord{};
    const std::size_t caret = caret_prefix->size();
    if (paragraph.size() < caret || !paragraph.starts_with(*caret_prefix)) return WordNotFound{};
    auto under = std::find_if(candidates.begin(), candidates.end(), [&](const ByteRange& c) {
      return c.start <= caret && caret < c.end;
    });
    auto before = std::find_if(candidates.rbegin(), candidates.rend(),
                               [&](const ByteRange& c) { return c.start <= caret; });
    if (under != candidates.end()) {
      chosen = *under;
    } else if (before != candidates.rend()) {
      chosen = *before;
    }
  }

  core::ContextWindow context = core::context_window(paragraph, chosen.start, kContextCharacters);
  return LocatedWord{
      .word = std::string(paragraph.substr(chosen.start, chosen.end - chosen.start)),
      .sentence = core::sentence_at(context.text, context.offset),
      .context = std::string(text::trim(context.text)),
  };
}

std::optional<std::string> single_word_of(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  if (trimmed.empty() || text::count_scalars(trimmed) > kSingleWordMaxCharacters) {
    return std::nullopt;
  }
  const auto spans = core::word_spans(trimmed);
  if (spans.size() != 1) return std::nullopt;
  const std::string_view word = trimmed.substr(spans[0].start, spans[0].size());
  if (!has_letter(word)) return std::nullopt;
  return std::string(word);
}

bool grown_rect_contains(const ScreenRect& rect, double x, double y) {
  const double left = rect.x - rect.height / 2.0;
  const double top = rect.y - rect.height / 2.0;
  const double width = std::max(rect.width + rect.height, 0.0);
  const double height = std::max(2.0 * rect.height, 0.0);
  return left <= x && x < left + width && top <= y && y < top + height;
}

std::optional<ScreenRect> word_rect_at_point(std::span<const ScreenRect> rects, double x,
                                             double y) {
  if (rects.empty()) return std::nullopt;
  for (const ScreenRect& rect : rects) {
    if (grown_rect_contains(rect, x, y)) return rect;
  }
  return rects.front();
}

std::vector<ScreenRect> rects_from_values(std::span<const double> values) {
  std::vector<ScreenRect> rects;
  for (std::size_t i = 0; i + 4 <= values.size(); i += 4) {
    const ScreenRect rect{values[i], values[i + 1], values[i + 2], values[i + 3]};
    if (core::is_finite(rect) && rect.width > 0.0 && rect.height > 0.0) rects.push_back(rect);
  }
  return rects;
}

UiaPointReply serve_text_at_point(UiaThreadState& state, double x, double y) {
  const MonotonicTime start = state.clock.now();
  const Deadline deadline(state.clock, start, state.read_budget, &state.automation);
  state.automation.take_unanswered_call();  // what an earlier read left behind
  std::chrono::milliseconds call_time_out = kUiaCallTimeOut;
  state.automation.set_call_time_out(call_time_out);
  ElementRead read = read_element_at_point(state, x, y, deadline);
  bool retried = false;
  if (offers_recognition(read.result) && !gave_its_text(read.result) && read.process_id &&
      !state.retried_processes.contains(*read.process_id) && deadline.leaves(kUiaRetryPause)) {
    state.retried_processes.insert(*read.process_id);
    state.clock.sleep_for(kUiaRetryPause);
    state.automation.take_unanswered_call();
    state.automation.service();
    read = read_element_at_point(state, x, y, deadline);
    retried = true;
  }
  // A busy provider that let a call time out has not said there is no text:
  // it is asked again while the read's time lasts, its calls waiting longer
  // each time (asked as briefly again, a provider slower than the time-out
  // would time out again). The connection is serviced first: a backend may
  // refuse to ask an application that let a call time out until the answers
  // that arrived since are taken in.
  while (offers_recognition(read.result) && state.automation.take_unanswered_call() &&
         deadline.leaves(kUiaBusyPause)) {
    state.clock.sleep_for(kUiaBusyPause);
    call_time_out = std::min(2 * call_time_out, kUiaLongestCallTimeOut);
    state.automation.set_call_time_out(call_time_out);
    state.automation.service();
    read = read_element_at_point(state, x, y, deadline);
    retried = true;
  }
  state.automation.set_call_time_out(kUiaCallTimeOut);
  return UiaPointReply{std::move(read.result), read.process_id, elapsed_since(state.clock, start),
                       retried};
}

UiaSelectionReply serve_selection(UiaThreadState& state) {
  const MonotonicTime start = state.clock.now();
  const Deadline deadline(state.clock, start, state.read_budget);
  auto finish = [&](UiaSelectionResult result, std::optional<std::uint32_t> process_id) {
    return UiaSelectionReply{std::move(result), process_id, elapsed_since(state.clock, start)};
  };

  auto focused = state.automation.focused_element();
  if (!focused) return finish(UiaNothing{}, std::nullopt);
  const auto process_id = positive(focused->process_id());
  PatternSearch search = find_text_pattern_element(*focused, false, deadline);
  if (std::holds_alternative<PasswordField>(search)) return finish(UiaPassword{}, process_id);
  auto* found = std::get_if<FoundPattern>(&search);
  if (!found || deadline.passed()) return finish(UiaNothing{}, process_id);
  auto ranges = found->pattern->selection();
  if (!ranges) return finish(UiaNothing{}, process_id);
  if (ranges->size() > kMaxSelectionRanges) ranges->resize(kMaxSelectionRanges);

  std::vector<std::optional<std::string>> texts;
  std::size_t characters = 0;
  for (auto& range : *ranges) {
    if (characters >= kMaxSelectionCharacters || deadline.passed()) break;
    texts.push_back(range_text(*range, kParagraphTextLimit));
    if (texts.back()) characters += text::count_scalars(*texts.back());
  }
  std::string joined;
  bool first = true;
  for (const auto& piece : texts) {
    if (!piece) continue;
    if (!first) joined += '\n';
    joined += *piece;
    first = false;
  }
  const std::string_view selected = text::trim(joined);
  if (selected.empty()) return finish(UiaNothing{}, process_id);

  UiaSelectionText out{
      .text = std::string(selected), .sentence = std::nullopt, .context = std::nullopt, .rect = {}};
  std::vector<ScreenRect> rects;
  for (auto& range : *ranges) {
    if (deadline.passed()) break;
    for (const ScreenRect& rect : range_bounding_rects(*range)) rects.push_back(rect);
  }
  if (!rects.empty()) out.rect = core::union_of(rects);
  if (ranges->size() == 1 && !texts.empty() && texts[0] && !deadline.passed()) {
    add_selection_surroundings(*ranges->front(), *texts[0], out.text, out);
  }
  return finish(std::move(out), process_id);
}

}  // namespace quarn::input
