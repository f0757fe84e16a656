#include "quarn/app/flow/trigger/pointer_text.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/input/window.hpp"
#include "quarn/ocr/bands.hpp"
#include "quarn/ocr/reassemble.hpp"

namespace quarn::app {
namespace {

constexpr double kBoxWidth = 640.0;
constexpr double kWindowBoxWidth = 1280.0;
constexpr double kBoxHeight = 160.0;
// An element's own text is looked for first by the few words recognised in
// this width around the pointer (about 30 characters of an editor's font):
// recognition takes time in proportion to the width read, and these words
// seldom stand at two places in the text.
constexpr double kNearbyWordsWidth = 240.0;

struct Axis {
  double start = 0.0;
  double end = 0.0;
};

Axis box_axis(double pointer, double clip_start, double clip_end, double size) {
  double start =
      std::min(std::max(pointer - size / 2.0, clip_start), std::max(clip_start, clip_end - size));
  start = std::max(start, clip_start);
  return {start, std::min(start + size, clip_end)};
}

// The window frame under the point where it lies on the monitor and holds
// the pointer (cut to the monitor); none otherwise.
std::optional<ScreenRect> window_clip(const ScreenRect& monitor,
                                      const std::optional<ScreenRect>& frame, double lx,
                                      double ly) {
  if (!frame) return std::nullopt;
  const double left = std::max(monitor.left(), frame->left());
  const double top = std::max(monitor.top(), frame->top());
  const double right = std::min(monitor.right(), frame->right());
  const double bottom = std::min(monitor.bottom(), frame->bottom());
  const bool usable = left <= right && top <= bottom && right - left > 0 && bottom - top > 0 &&
                      left <= lx && lx < right && top <= ly && ly < bottom;
  if (!usable) return std::nullopt;
  return ScreenRect{left, top, right - left, bottom - top};
}

double elapsed_ms(input::Duration elapsed) {
  return static_cast<double>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

Capture uia_capture(const input::UiaWord& word, double x, double y) {
  Capture capture;
  capture.request.text = word.word;
  capture.request.method = store::CaptureMethod::Uia;
  if (word.source == input::WordSource::TextPattern) {
    capture.trace = {"uia: text"};
    capture.request.context_sentence = word.sentence;
    capture.request.wider_context = word.context;
  } else {
    capture.trace = {"uia: value"};
  }
  capture.anchor = word.rect.value_or(ScreenRect{x, y, 1.0, 1.0});
  return capture;
}

// What the UI Automation stage decided: a capture, a refusal, or recognition
// (clipped to a window frame when the element offered its area).
struct UiaStage {
  std::optional<Capture> capture;
  bool suppressed = false;
  std::optional<ScreenRect> window_frame;
  std::optional<std::string>
      unplaced_text;  // the element's text, its place under the point unknown
};

UiaStage ask_ui_automation(PlatformLayer& platform, double x, double y,
                           std::vector<std::string>& trace) {
  UiaStage stage;
  if (!platform.uia) {
    trace.emplace_back("uia: nothing");
    return stage;
  }
  auto reply = platform.uia->text_at_point(x, y);
  if (!reply) {
    // A thread that is gone cannot be asked again: refuse. A read that a
    // newer request replaced is stale: drop it too. A lost reply falls back
    // to recognition.
    if (reply.error() == input::UiaReadError::NoReply) {
      trace.emplace_back("uia: nothing");
    } else {
      stage.suppressed = true;
    }
    return stage;
  }
  log::debug("uia read", {{"elapsed_ms", static_cast<std::int64_t>(elapsed_ms(reply->elapsed))},
                          {"retried", reply->retried}});
  std::visit(
      [&](const auto& result) {
        using T = std::decay_t<decltype(result)>;
        if constexpr (std::is_same_v<T, input::UiaWord>) {
          stage.capture = uia_capture(result, x, y);
        } else if constexpr (std::is_same_v<T, input::UiaRegion>) {
          trace.emplace_back("uia: region");
          stage.window_frame = result.window_frame;
          stage.unplaced_text = result.unplaced_text;
        } else if constexpr (std::is_same_v<T, input::UiaPassword>) {
          stage.suppressed = true;
        } else {
          trace.emplace_back("uia: nothing");
        }
      },
      reply->result);
  return stage;
}

// What a pass read of its capture: the lines, the part of the capture they
// account for (the rows read and the blank rows around them), and the
// language that read them.
struct PassLines {
  std::vector<ocr::OcrTextLine> lines;
  ScreenRect seen;
  std::optional<std::string> language;
};

using FindToken = std::function<const ocr::OcrToken*(const std::vector<ocr::OcrTextLine>&)>;

// Reads the captured picture around the pointer: the band of text under
// it, then (unless `line_only`) each neighbouring band the sentence runs
// into, until the sentence is whole or the picture ends; all of it at once
// when no blank rows part its lines. Each line costs about the same to
// recognise, and the sentence under the pointer seldom spans many of a
// capture's lines.
PassLines read_around_pointer(RecognitionContext& context, const CapturedArea& captured, double ly,
                              const ScreenRect& clip, const FindToken& find_token, bool line_only) {
  const std::vector<ocr::RowSpan> bands = ocr::text_bands(captured.picture);
  const auto under =
      bands.size() > 1 ? ocr::band_nearest(bands, picture_row(captured, ly)) : std::nullopt;
  if (!under) {
    RowsReading read = read_captured_rows(context, captured);
    mark_separations(read.lines, captured);
    return {std::move(read.lines), captured.area, std::move(read.language)};
  }
  const std::uint32_t height = captured.picture.height;
  std::size_t first = *under;
  std::size_t last = *under;
  RowsReading read =
      read_captured_rows(context, captured, ocr::rows_around(bands, first, last, height));
  std::vector<ocr::OcrTextLine> lines = std::move(read.lines);
  mark_separations(lines, captured);
  const auto band_area = [&](std::size_t i) -> std::optional<ScreenRect> {
    if (i >= bands.size()) return std::nullopt;
    return area_of_rows(captured, bands[i]);
  };
  const auto read_band = [&](std::size_t i) {
    RowsReading more = read_captured_rows(context, captured, ocr::rows_around(bands, i, i, height));
    lines = ocr::merge_lines(std::move(lines), std::move(more.lines));
    mark_separations(lines, captured);
  };
  while (!line_only && !context.given_up()) {
    const ocr::OcrToken* token = find_token(lines);
    if (!token) break;
    const ScreenRect read_rows = area_of_rows(captured, {bands[first].top, bands[last].bottom});
    const auto tight = ocr::pointer_word_and_sentence(*token, lines, read_rows, clip);
    const ocr::BandNeeds needs = ocr::bands_needed(
        tight, read_rows, first > 0 ? band_area(first - 1) : std::nullopt, band_area(last + 1));
    if (!needs.any()) break;
    if (needs.above) read_band(--first);
    if (needs.below && !context.given_up()) read_band(++last);
  }
  const ScreenRect seen = area_of_rows(captured, ocr::rows_around(bands, first, last, height));
  return {std::move(lines), seen, std::move(read.language)};
}

// What the widening passes found.
struct Recognition {
  std::optional<ocr::OcrToken> anchor;
  std::optional<ocr::OcrTextLine> anchor_line;  // the first pass's line of the anchor
  std::optional<ocr::OcrPointerText> best;
  std::vector<ocr::OcrPassTrace> passes;
  std::optional<std::string_view> failure;  // the message of a failed first pass
};

// Recognition widening around the pointer until its sentence is whole, or
// (`line_only`) one pass over the line under the pointer.
Recognition recognise_around(RecognitionContext& context, const ScreenRect& clip,
                             bool clip_is_window, double lx, double ly,
                             const ocr::ExpansionPolicy& policy, bool line_only = false) {
  input::BlockingClock& clock = *context.platform.clock;
  const std::size_t limit = line_only ? 1 : std::max<std::size_t>(policy.max_passes, 1);
  const auto recognition_start = clock.now();
  // A pass that cannot finish within the budget is given up, not awaited;
  // the first recognition, without which there is nothing, gets twice as long.
  context.deadline = recognition_start + policy.budget;
  context.first_deadline = recognition_start + 2 * policy.budget;
  Recognition found;
  ScreenRect box = first_pointer_box(clip, lx, ly, clip_is_window);
  for (std::size_t pass = 1; pass <= limit; ++pass) {
    const auto pass_start = clock.now();
    auto captured = capture_area(context, box);
    if (!captured) {
      if (pass == 1)
        found.failure = captured.error().black() ? kNoReadableText : kNoTextUnderPointer;
      break;
    }
    const FindToken find_token = [&](const std::vector<ocr::OcrTextLine>& lines) {
      return pass == 1 ? ocr::token_at(lx, ly, lines)
                       : ocr::same_token_at(*found.anchor, lx, ly, lines);
    };
    PassLines read = read_around_pointer(context, *captured, ly, clip, find_token, line_only);
    const auto elapsed = clock.now() - pass_start;
    if (read.language) {
      context.trace.push_back(
          fmt::format("ocr engine {}: {} lines", *read.language, read.lines.size()));
    }
    captured->picture = {};  // only the lines and the area are kept
    const auto& lines = read.lines;
    const ocr::OcrToken* token = find_token(lines);
    if (!token) break;
    if (pass == 1) {
      found.anchor = *token;
      for (const ocr::OcrTextLine& line : lines) {
        if (line.index == token->line) found.anchor_line = line;
      }
    }
    auto reading = ocr::pointer_word_and_sentence(*token, lines, read.seen, clip);

    ocr::OcrPassTrace record;
    record.text = reading.sentence;
    record.elapsed = elapsed;
    record.requested = box;
    record.captured = captured->area;
    record.scale = captured->area.width > 0 ? box.width / captured->area.width : 1.0;
    record.lines = lines.size();
    record.cut = reading.cut;
    found.passes.push_back(std::move(record));

    if (!found.best ||
        text::count_scalars(reading.sentence) > text::count_scalars(found.best->sentence)) {
      found.best = std::move(reading);
    } else if (reading.sentence == found.best->sentence &&
               (reading.cut.bits & ~found.best->cut.bits) == 0) {
      found.best = std::move(reading);
      break;
    } else {
      break;
    }

    const ocr::OcrPointerText& best = *found.best;
    if (pass >= limit || best.cut.empty()) break;
    if ((clock.now() - recognition_start) + elapsed >= policy.budget) break;
    const auto next =
        ocr::expand_capture(captured->area, best.cut, best.line_height, lx, ly, clip, pass, policy);
    if (!next) break;
    box = *next;
  }
  return found;
}

// The byte offset in the line's text of the token's character under x, the
// characters taken as sharing the token's width evenly; none when the token
// is not found in its line.
std::optional<std::size_t> caret_in_line(const ocr::OcrTextLine& line, const ocr::OcrToken& token,
                                         double x) {
  std::size_t from = 0;
  for (const ocr::OcrToken& candidate : line.tokens) {
    const std::size_t at = line.text.find(candidate.text, from);
    if (at == std::string::npos) return std::nullopt;
    from = at + candidate.text.size();
    if (candidate != token) continue;
    const std::size_t characters = text::count_scalars(token.text);
    if (characters == 0) return std::nullopt;
    const double share = token.rect.width > 0 ? (x - token.rect.x) / token.rect.width : 0.0;
    const auto index = static_cast<std::size_t>(
        std::clamp(share * static_cast<double>(characters), 0.0, characters - 1.0));
    return at + text::first_scalars(token.text, index).size();
  }
  return std::nullopt;
}

// The word of the element's own text at the line recognised under the
// pointer, for an element whose provider could not place the point.
std::optional<input::UiaWord> word_of_unplaced_text(const std::string& text,
                                                    const Recognition& found, double lx) {
  if (!found.anchor || !found.anchor_line) return std::nullopt;
  const auto caret = caret_in_line(*found.anchor_line, *found.anchor, lx);
  if (!caret) return std::nullopt;
  return input::word_at_recognised_line(text, found.anchor_line->text, *caret);
}

// A capture read on the screen, its anchor still in the monitor's logical
// pixels: where it came from and where it lies.
CaptureOutcome finish_screen_capture(Capture capture, const SourceCheck& source,
                                     const MonitorGeometry& monitor) {
  capture.request.source = lookup_source_from_window(source.window);
  capture.anchor = to_physical(monitor, capture.anchor);
  capture.monitor = monitor;
  return CaptureOutcome::acquired(std::move(capture));
}

// The clip cut to the pointer's neighbourhood on its line.
ScreenRect nearby_words_clip(const ScreenRect& clip, double lx) {
  const Axis horizontal = box_axis(lx, clip.left(), clip.right(), kNearbyWordsWidth);
  return {horizontal.start, clip.y, horizontal.end - horizontal.start, clip.height};
}

// Recognition finds the line under the pointer in an element's text that
// has no place for the point, and the word and sentence are the text's own:
// the words near the pointer first, the whole line when those are not found
// at one place in the text.
std::optional<Capture> read_at_recognised_line(PlatformLayer& platform,
                                               const MonitorGeometry& monitor,
                                               const CaptureRequest& request, std::stop_token stop,
                                               const std::string& text, const ScreenRect& clip,
                                               bool clipped_to_window, double lx, double ly,
                                               const ocr::ExpansionPolicy& policy) {
  RecognitionContext context(platform, monitor, request);
  context.stop = std::move(stop);
  const ScreenRect nearby = nearby_words_clip(clip, lx);
  for (const bool whole_line : {false, true}) {
    if (whole_line && nearby == clip) break;
    const Recognition line = recognise_around(context, whole_line ? clip : nearby,
                                              whole_line && clipped_to_window, lx, ly, policy,
                                              /*line_only=*/true);
    auto word = word_of_unplaced_text(text, line, lx);
    if (!word) continue;
    Capture capture;
    capture.trace = std::move(context.trace);
    capture.trace.push_back(ocr_pass_label(line.passes));
    capture.trace.emplace_back("uia: text at the recognised line");
    capture.request.text = std::move(word->word);
    capture.request.context_sentence = std::move(word->sentence);
    capture.request.wider_context = std::move(word->context);
    capture.request.method = store::CaptureMethod::Uia;
    capture.anchor = line.anchor->rect;
    return capture;
  }
  return std::nullopt;
}

}  // namespace

ScreenRect first_pointer_box(const ScreenRect& clip, double pointer_x, double pointer_y,
                             bool clip_is_window) {
  const double box_width = clip_is_window ? kWindowBoxWidth : kBoxWidth;
  const Axis horizontal = box_axis(pointer_x, clip.left(), clip.right(), box_width);
  const Axis vertical = box_axis(pointer_y, clip.top(), clip.bottom(), kBoxHeight);
  const double width = horizontal.end - horizontal.start;
  const double height = vertical.end - vertical.start;
  if (horizontal.start > horizontal.end || vertical.start > vertical.end || !(width > 0) ||
      !(height > 0)) {
    return clip;
  }
  return {horizontal.start, vertical.start, width, height};
}

std::string ocr_pass_label(std::span<const ocr::OcrPassTrace> passes) {
  // The records as the OCR layer writes them, each with its text left out:
  // every record is then its first line and a line holding only `  ""`.
  std::vector<ocr::OcrPassTrace> blank(passes.begin(), passes.end());
  for (auto& record : blank) record.text.clear();
  const std::string written = ocr::format_pass_traces(blank);
  std::string label = "ocr: ";
  std::size_t start = 0;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const std::size_t end = written.find('\n', start);
    if (i > 0) label += " | ";
    label += fmt::format("{}, {} chars", written.substr(start, end - start),
                         text::count_scalars(passes[i].text));
    start = written.find('\n', end + 1) + 1;  // past the record's text line
  }
  return label;
}

CaptureOutcome read_text_under_pointer(PlatformLayer& platform, const core::Settings& settings,
                                       const CaptureRequest& request, double x, double y,
                                       std::stop_token stop, input::Duration screen_settle) {
  const input::MonotonicTime screen_settled = platform.clock->now() + screen_settle;
  ocr::ExpansionPolicy policy = ocr::ExpansionPolicy::defaults();
  if (!platform.capable_device) policy.max_passes = 2;

  const SourceCheck source = check_foreground_source(*platform.windows, settings);
  if (source.suppressed) return CaptureOutcome::suppressed();
  const MonitorGeometry monitor = monitor_geometry_at(*platform.windows, x, y);

  std::vector<std::string> trace;
  UiaStage uia = ask_ui_automation(platform, x, y, trace);
  if (uia.suppressed) return CaptureOutcome::suppressed();
  if (uia.capture) {
    uia.capture->request.source = lookup_source_from_window(source.window);
    uia.capture->monitor = monitor;
    return CaptureOutcome::acquired(std::move(*uia.capture));
  }

  // From here on the screen is read: windows Quarn hid must be gone first,
  // from the capture and from the window found under the pointer.
  platform.clock->sleep_for(screen_settled - platform.clock->now());
  const ScreenRect pointer = to_monitor_logical(monitor, {x, y, 0, 0});
  const ScreenRect monitor_rect = to_monitor_logical(monitor, monitor.bounds);
  // The element's window, else the top-level window under the pointer: a
  // capture of the whole monitor would read the neighbouring windows' text.
  const auto clip_to = [&](const std::optional<ScreenRect>& frame) -> std::optional<ScreenRect> {
    if (!frame) return std::nullopt;
    return window_clip(monitor_rect, to_monitor_logical(monitor, *frame), pointer.x, pointer.y);
  };
  std::optional<ScreenRect> window = clip_to(uia.window_frame);
  if (!window) window = clip_to(input::window_frame_at_point(*platform.windows, x, y));
  const ScreenRect clip = window.value_or(monitor_rect);

  // An element that gave its text but not the place of the point: the first
  // recognition finds the line, and the word and sentence are the text's.
  if (uia.unplaced_text) {
    if (auto capture = read_at_recognised_line(platform, monitor, request, stop, *uia.unplaced_text,
                                               clip, window.has_value(), pointer.x, pointer.y,
                                               policy)) {
      capture->trace.insert(capture->trace.begin(), trace.begin(), trace.end());
      return finish_screen_capture(std::move(*capture), source, monitor);
    }
  }

  RecognitionContext context(platform, monitor, request);
  context.stop = std::move(stop);
  Recognition found =
      recognise_around(context, clip, window.has_value(), pointer.x, pointer.y, policy);
  if (found.failure) return CaptureOutcome::nothing(*found.failure);
  if (log::enabled(log::Level::Debug)) {
    log::debug("ocr passes", {{"passes", log::quoted(ocr::format_pass_traces(found.passes))}});
  }
  if (!found.anchor || !found.best) {
    return CaptureOutcome::nothing(
        nothing_read_message(request, context.recognition_ran, kNoTextUnderPointer));
  }

  trace.insert(trace.end(), context.trace.begin(), context.trace.end());
  trace.push_back(ocr_pass_label(found.passes));
  Capture capture;
  capture.request.text = ocr::word_at(*found.anchor, pointer.x);
  capture.request.context_sentence = ocr::mark_cut_text(found.best->sentence, found.best->cut);
  capture.request.wider_context = found.best->paragraph;
  capture.request.method = store::CaptureMethod::Ocr;
  capture.trace = std::move(trace);
  capture.anchor = found.anchor->rect;
  return finish_screen_capture(std::move(capture), source, monitor);
}

}  // namespace quarn::app
