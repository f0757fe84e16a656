#include "quarn/app/flow/trigger/region.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "quarn/app/model/platform.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/script.hpp"
#include "quarn/media/capture.hpp"
#include "quarn/media/image.hpp"
#include "quarn/media/ocr.hpp"
#include "quarn/ocr/mixed.hpp"
#include "quarn/ocr/reassemble.hpp"
#include "quarn/ocr/separation.hpp"

namespace quarn::app {
namespace {

// A monitor scale that cannot divide (not a positive finite number) counts as 1.
double usable_scale(double scale) {
  return std::isfinite(scale) && scale > 0.0 ? scale : 1.0;
}

// A finite value clamped into [low, high] before it is converted, so that no
// conversion overflows.
template <typename T>
T saturate(double value) {
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
  if (std::isnan(value)) return 0;
  return static_cast<T>(std::clamp(value, low, high));
}

// The physical rectangle of a monitor-logical one: the origin rounded, each
// side rounded and at least 1 (a size that is not a number counts as 1), then
// clipped to the monitor. A position that is not finite or a size that is
// infinite gives the empty rectangle, as does a rectangle off the monitor.
media::CaptureRect physical_capture_rect(const MonitorGeometry& monitor, const ScreenRect& r) {
  const double s = usable_scale(monitor.scale);
  const double mx = monitor.bounds.x;
  const double my = monitor.bounds.y;
  const double px = mx + (r.x - mx) * s;
  const double py = my + (r.y - my) * s;
  const double pw = r.width * s;
  const double ph = r.height * s;
  if (!std::isfinite(px) || !std::isfinite(py) || std::isinf(pw) || std::isinf(ph)) return {};

  const double left = std::round(px);
  const double top = std::round(py);
  const double width = std::isnan(pw) ? 1.0 : std::max(std::round(pw), 1.0);
  const double height = std::isnan(ph) ? 1.0 : std::max(std::round(ph), 1.0);

  const double clip_left = std::max(left, std::round(monitor.bounds.left()));
  const double clip_top = std::max(top, std::round(monitor.bounds.top()));
  const double clip_right = std::min(left + width, std::round(monitor.bounds.right()));
  const double clip_bottom = std::min(top + height, std::round(monitor.bounds.bottom()));
  if (!(clip_right > clip_left) || !(clip_bottom > clip_top)) {
    return {saturate<std::int32_t>(left), saturate<std::int32_t>(top), 0, 0};
  }
  return {saturate<std::int32_t>(clip_left), saturate<std::int32_t>(clip_top),
          saturate<std::uint32_t>(clip_right - clip_left),
          saturate<std::uint32_t>(clip_bottom - clip_top)};
}

std::string text_of(const std::vector<ocr::OcrTextLine>& lines) {
  return ocr::text_of_lines(lines);
}

bool has_text(std::string_view text) {
  return !text::trim(text).empty();
}

}  // namespace

std::optional<std::string> first_recognition_language(const CaptureRequest& request) {
  const auto ordered = ocr::ocr_languages_for_scripts(
      request.ocr_languages, request.reading_languages, request.answer_languages, std::nullopt);
  if (ordered.empty()) return std::nullopt;
  return ordered.front();
}

namespace {

// Whether the first reading is to be checked against languages of other
// scripts. It is not when nothing looks stretched and the text's dominant
// script is one the language covers, or the language's scripts are unknown;
// a text without letters is always checked.
bool needs_second_script(bool stretched, const std::string& text, const std::string& language) {
  if (stretched) return true;
  const auto script = core::dominant_script(text);
  if (!script) return true;
  const auto scripts = ocr::scripts_of_ocr_language(language);
  if (scripts.empty()) return false;
  return std::find(scripts.begin(), scripts.end(), *script) == scripts.end();
}

media::RecognitionLimit limit_of(const RecognitionContext& context, bool first) {
  return {[&context, first] { return context.given_up(first); }};
}

// What one engine read: its lines, and how sure it was of them when it says.
struct Reading {
  std::vector<ocr::OcrTextLine> lines;
  std::string text;
  std::string language;
  std::optional<double> confidence;
};

// One recognition of the rows, with the read's limit: no lines once it is
// given up.
Reading recognize_within(RecognitionContext& context, const core::BgraImage& picture,
                         const std::string& tag, const CaptureGeometry& geometry, bool first,
                         const std::optional<ocr::RowSpan>& rows);

bool shares_a_script(const std::vector<core::ScriptClass>& a,
                     const std::vector<core::ScriptClass>& b) {
  return std::any_of(a.begin(), a.end(), [&](core::ScriptClass script) {
    return std::find(b.begin(), b.end(), script) != b.end();
  });
}

// Whether one of the reading languages is written in a script of the
// recognizer language `tag`.
bool read_by_user(const CaptureRequest& request, const std::string& tag) {
  const auto scripts = ocr::scripts_of_ocr_language(tag);
  return std::any_of(request.reading_languages.begin(), request.reading_languages.end(),
                     [&](const std::string& reading) {
                       return shares_a_script(ocr::scripts_of_ocr_language(reading), scripts);
                     });
}

// Whether the user reads a language written in a script that `tag` does not
// cover: a line in that script read by this engine comes out as lookalike
// letters of its own ("CTpOKa" for a Cyrillic word), which no rule on the
// text alone tells from a true reading.
bool user_reads_other_scripts(const CaptureRequest& request, const std::string& tag) {
  const auto scripts = ocr::scripts_of_ocr_language(tag);
  return std::any_of(request.reading_languages.begin(), request.reading_languages.end(),
                     [&](const std::string& reading) {
                       const auto of_reading = ocr::scripts_of_ocr_language(reading);
                       return !of_reading.empty() && !shares_a_script(of_reading, scripts);
                     });
}

// An engine this sure of its words read a line in its own script.
constexpr double kConfidentReading = 80.0;

bool confident(const Reading& reading) {
  return reading.confidence && *reading.confidence >= kConfidentReading;
}

// Whether a candidate of another script reads the line better than the
// current reading. When both engines say how sure they are, the surer one
// with text in its own script does; otherwise the rules on the texts
// decide. A script nobody reads replaces a reading only with text really
// written in it: a Latin line re-read by such an engine keeps a few letters
// of its script and garbles the rest.
bool reads_better(const CaptureRequest& request, const Reading& current, const Reading& candidate,
                  bool stretched) {
  const bool in_own_script = ocr::mostly_in_script_of(candidate.text, candidate.language);
  if (!read_by_user(request, candidate.language) && !in_own_script) return false;
  if (current.confidence && candidate.confidence) {
    return in_own_script && *candidate.confidence > *current.confidence;
  }
  return stretched ? ocr::evaluate_script_pass(current.text, candidate.text, candidate.language)
                   : ocr::has_more_letters(current.text, candidate.text);
}

// Tries up to two planned languages of other scripts; an accepted one
// replaces the reading and is what the next candidate is compared with.
// Besides the rules on the first reading's text, a reading its engine
// doubts (or that no engine judged) is checked against the languages of the
// other scripts the user reads; one its engine is sure of is kept.
void try_other_scripts(RecognitionContext& context, const core::BgraImage& picture,
                       const CaptureGeometry& geometry, const std::optional<ocr::RowSpan>& rows,
                       Reading& reading) {
  // An engine sure of its words read a line of its own script: tokens its
  // boxes draw wide in a proportional face are no sign of another script,
  // and a re-read would only cost time (making an engine takes seconds).
  if (confident(reading)) return;
  const auto& request = context.request;
  const bool stretched = ocr::count_stretched_tokens(reading.lines);
  const bool by_text = needs_second_script(stretched, reading.text, reading.language);
  const bool by_reader = user_reads_other_scripts(request, reading.language);
  if (!by_text && !by_reader) return;
  const auto candidates = ocr::plan_ocr_passes(
      request.ocr_languages, request.reading_languages, request.answer_languages,
      core::dominant_script(reading.text), reading.language);
  for (const auto& candidate : candidates) {
    // Checked for the reader alone, only the languages the user reads are
    // worth a recognition.
    if (!by_text && !read_by_user(request, candidate)) continue;
    if (context.given_up()) return;
    Reading other = recognize_within(context, picture, candidate, geometry, false, rows);
    if (!reads_better(request, reading, other, stretched)) continue;
    context.trace.push_back(
        fmt::format("ocr: {} re-read a line the Latin engine mangled", candidate));
    reading = std::move(other);
  }
}

Reading recognize_within(RecognitionContext& context, const core::BgraImage& picture,
                         const std::string& tag, const CaptureGeometry& geometry, bool first,
                         const std::optional<ocr::RowSpan>& rows) {
  Reading reading;
  reading.language = tag;
  auto page =
      media::ocr_recognize(*context.platform.ocr_engines, picture, tag, limit_of(context, first),
                           rows, static_cast<std::uint32_t>(geometry.upscale));
  if (!page) {
    context.trace.push_back(fmt::format("ocr engine {} failed: {}", tag, page.error().display()));
    return reading;
  }
  const double f = picture_factor(geometry);
  std::vector<std::vector<ocr::OcrWord>> word_lines;
  word_lines.reserve(page->lines.size());
  for (auto& line : page->lines) {
    std::vector<ocr::OcrWord> words = std::move(line.words);
    for (auto& word : words) {
      word.rect = {geometry.origin_x + word.rect.x / f, geometry.origin_y + word.rect.y / f,
                   word.rect.width / f, word.rect.height / f};
    }
    word_lines.push_back(std::move(words));
  }
  reading.lines = ocr::reassemble_lines(std::move(word_lines));
  reading.text = text_of(reading.lines);
  reading.confidence = page->confidence;
  return reading;
}

}  // namespace

double picture_factor(const CaptureGeometry& geometry) {
  return usable_scale(geometry.scale);
}

bool RecognitionContext::given_up(bool first) const {
  if (stop.stop_requested()) return true;
  const std::optional<input::MonotonicTime>& limit =
      first && first_deadline ? first_deadline : deadline;
  return limit && platform.clock && platform.clock->now() >= *limit;
}

ScreenRect to_monitor_logical(const MonitorGeometry& monitor, const ScreenRect& physical) {
  const double s = usable_scale(monitor.scale);
  const double mx = monitor.bounds.x;
  const double my = monitor.bounds.y;
  return {mx + (physical.x - mx) / s, my + (physical.y - my) / s, physical.width / s,
          physical.height / s};
}

ScreenRect to_physical(const MonitorGeometry& monitor, const ScreenRect& logical) {
  const double s = usable_scale(monitor.scale);
  const double mx = monitor.bounds.x;
  const double my = monitor.bounds.y;
  return {mx + (logical.x - mx) * s, my + (logical.y - my) * s, logical.width * s,
          logical.height * s};
}

ScreenRect area_of_rows(const CapturedArea& captured, const ocr::RowSpan& rows) {
  const double f = picture_factor(captured.geometry);
  return {captured.area.x, captured.geometry.origin_y + rows.top / f, captured.area.width,
          rows.height() / f};
}

double picture_row(const CapturedArea& captured, double logical_y) {
  return (logical_y - captured.geometry.origin_y) * picture_factor(captured.geometry);
}

std::vector<ocr::OcrTextLine> recognize_with_language(RecognitionContext& context,
                                                      const core::BgraImage& picture,
                                                      const std::string& tag,
                                                      const CaptureGeometry& geometry) {
  return recognize_within(context, picture, tag, geometry, false, std::nullopt).lines;
}

Result<CapturedArea, CaptureFailure> capture_area(RecognitionContext& context,
                                                  const ScreenRect& logical) {
  const MonitorGeometry& monitor = context.monitor;
  const media::CaptureRect rect = physical_capture_rect(monitor, logical);
  auto captured = media::capture_rect(*context.platform.screen, rect);
  if (!captured) {
    if (captured.error().is_black()) return fail(CaptureFailure{});
    return fail(CaptureFailure{captured.error().display()});
  }

  const double s = usable_scale(monitor.scale);
  CapturedArea result;
  result.geometry.scale = monitor.scale;
  if (monitor.scale < 2.0) result.geometry.upscale = 2.0;
  result.picture = std::move(*captured);
  const double mx = monitor.bounds.x;
  const double my = monitor.bounds.y;
  result.area = {mx + (rect.x - mx) / s, my + (rect.y - my) / s, rect.width / s, rect.height / s};
  result.geometry.origin_x = result.area.x;
  result.geometry.origin_y = result.area.y;
  return result;
}

RowsReading read_captured_rows(RecognitionContext& context, const CapturedArea& captured,
                               const std::optional<ocr::RowSpan>& rows) {
  const bool remembered = context.language.has_value();
  const auto language = remembered ? context.language : first_recognition_language(context.request);
  if (!language) {
    context.trace.emplace_back("ocr: no OCR languages installed");
    return {};
  }
  const bool first = !context.recognition_ran;
  context.recognition_ran = true;

  Reading reading =
      recognize_within(context, captured.picture, *language, captured.geometry, first, rows);
  if (!remembered) try_other_scripts(context, captured.picture, captured.geometry, rows, reading);
  if (has_text(reading.text)) context.language = reading.language;
  return {std::move(reading.lines), std::move(reading.language)};
}

void mark_separations(std::vector<ocr::OcrTextLine>& lines, const CapturedArea& captured) {
  ocr::mark_separated_lines(lines, captured.picture,
                            {.origin_x = captured.geometry.origin_x,
                             .origin_y = captured.geometry.origin_y,
                             .factor = picture_factor(captured.geometry)});
}

Result<CapturedArea, CaptureFailure> capture_and_recognize(RecognitionContext& context,
                                                           const ScreenRect& logical) {
  auto captured = capture_area(context, logical);
  if (!captured) return captured;
  RowsReading read = read_captured_rows(context, *captured);
  if (!read.language) return captured;
  context.trace.push_back(
      fmt::format("ocr engine {}: {} lines", *read.language, read.lines.size()));
  captured->lines = std::move(read.lines);
  mark_separations(captured->lines, *captured);
  return captured;
}

SourceCheck check_foreground_source(input::WindowSystem& windows, const core::Settings& settings) {
  SourceCheck check;
  check.window = input::describe_source_window(windows, windows.foreground_window());
  if (!check.window) return check;
  namespace state = input::notification_state;
  const auto notification = windows.user_notification_state();
  const auto full_screen = [&] {
    return input::is_full_screen_window(windows, check.window->hwnd);
  };
  if (!notification) {
    check.suppressed = full_screen();
  } else if (*notification == state::kRunningFullScreen ||
             *notification == state::kPresentationMode) {
    check.suppressed = true;
  } else if (*notification == state::kBusy) {
    check.suppressed = full_screen();
  }
  if (!check.suppressed && check.window->exe_name &&
      settings.is_excluded_app(*check.window->exe_name)) {
    check.suppressed = true;
  }
  return check;
}

std::string_view nothing_read_message(const CaptureRequest& request, bool recognition_ran,
                                      std::string_view otherwise) {
  if (request.ocr_languages.empty()) return kInstallOcrLanguage;
  if (recognition_ran) {
    for (const auto& reading : request.reading_languages) {
      const bool covered =
          std::any_of(request.ocr_languages.begin(), request.ocr_languages.end(),
                      [&](const std::string& tag) { return core::same_language(reading, tag); });
      if (!covered) return kInstallOcrLanguage;
    }
  }
  return otherwise;
}

CaptureOutcome area_ocr_job(const core::Settings& settings, const CaptureRequest& request,
                            PlatformLayer& platform, const ScreenRect& area, std::stop_token stop) {
  const SourceCheck source = check_foreground_source(*platform.windows, settings);
  if (source.suppressed) return CaptureOutcome::suppressed();

  const MonitorGeometry monitor =
      monitor_geometry_at(*platform.windows, area.x + area.width * 0.5, area.y + area.height * 0.5);
  RecognitionContext context(platform, monitor, request);
  context.stop = std::move(stop);
  auto captured = capture_and_recognize(context, to_monitor_logical(monitor, area));
  if (!captured) return CaptureOutcome::nothing(kNoReadableText);

  std::string text = text_of(captured->lines);
  if (!has_text(text)) {
    return CaptureOutcome::nothing(
        nothing_read_message(request, context.recognition_ran, kNoReadableText));
  }
  Capture capture;
  capture.request.text = std::move(text);
  capture.request.source = lookup_source_from_window(source.window);
  capture.request.method = store::CaptureMethod::Ocr;
  capture.trace = std::move(context.trace);
  capture.anchor = area;
  capture.monitor = monitor;
  return CaptureOutcome::acquired(std::move(capture));
}

}  // namespace quarn::app
