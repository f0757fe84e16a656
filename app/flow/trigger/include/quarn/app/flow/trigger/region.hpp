#pragma once
// Capturing a rectangle of the screen and reading its text, and a dragged
// area read as a lookup.
//
// Coordinates. The recognition side works in the monitor-logical
// coordinates of one monitor: with its bounds origin O (physical) and scale
// s, a physical point p lies at O + (p - O) / s and a physical length is
// divided by s. Anchors, windows and capture rectangles are physical.
//
// Everything here blocks (capture, recognition): run it on the blocking pool.

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/app/model/capture.hpp"
#include "quarn/base/error.hpp"
#include "quarn/core/image.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/input/clock.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::app {

struct PlatformLayer;

// Monitor-logical to and from physical coordinates.
// The language of the first recognition of a read: the installed languages
// the user reads, then those they answer in, then the rest; none without any.
std::optional<std::string> first_recognition_language(const CaptureRequest& request);

ScreenRect to_monitor_logical(const MonitorGeometry& monitor, const ScreenRect& physical);
ScreenRect to_physical(const MonitorGeometry& monitor, const ScreenRect& logical);

// How picture pixels map to monitor-logical coordinates: a pixel (px, py)
// lies at (origin + p / f) with f = picture_factor (the scale); the engine
// reads the picture `upscale` times enlarged.
struct CaptureGeometry {
  double origin_x = 0.0;
  double origin_y = 0.0;
  double scale = 1.0;
  double upscale = 1.0;  // 2 below scale 2.0, so that small text reads well
  bool operator==(const CaptureGeometry&) const = default;
};
double picture_factor(const CaptureGeometry& geometry);

struct CapturedArea {
  std::vector<ocr::OcrTextLine> lines;  // monitor-logical rectangles
  core::BgraImage picture;              // as captured, physical pixels
  ScreenRect area;                      // what was captured, monitor-logical
  CaptureGeometry geometry;
};

// The monitor-logical rectangle that some rows of the captured picture show,
// the capture's whole width; and the picture row at a monitor-logical y.
ScreenRect area_of_rows(const CapturedArea& captured, const ocr::RowSpan& rows);
double picture_row(const CapturedArea& captured, double logical_y);

// Why a capture gave no picture: no text when the screen read uniformly
// black, else the capture error's text.
struct CaptureFailure {
  std::optional<std::string> text;
  bool black() const { return !text.has_value(); }
  bool operator==(const CaptureFailure&) const = default;
};

// What the calls of one read share. Belongs to one read on one thread.
struct RecognitionContext {
  RecognitionContext(PlatformLayer& platform, const MonitorGeometry& monitor,
                     const CaptureRequest& request)
      : platform(platform), monitor(monitor), request(request) {}

  // Labels recognition added, in order (no recognised text in them).
  std::vector<std::string> trace;
  // The language that read text in an earlier call of the read.
  std::optional<std::string> language;
  PlatformLayer& platform;
  const MonitorGeometry& monitor;
  const CaptureRequest& request;
  bool recognition_ran = false;  // a recognition was started with some language

  // When the read's recognitions are given up, unfinished: once `stop` is
  // requested (a newer capture superseded this one), and on the platform's
  // clock past `deadline`; the read's first recognition, without which it
  // has nothing, past `first_deadline` instead where that is set.
  std::stop_token stop;
  std::optional<input::MonotonicTime> deadline;
  std::optional<input::MonotonicTime> first_deadline;
  // Whether a recognition started now would be given up at once.
  bool given_up(bool first = false) const;
};

// Captures the monitor-logical rectangle (clipped to the monitor, every
// conversion saturated) and reads it: in the remembered language, else the
// best installed one, with up to two languages of other scripts tried on
// the first recognition of a read when the first result looks wrong. No
// installed language gives no lines, which is not a failure.
Result<CapturedArea, CaptureFailure> capture_and_recognize(RecognitionContext& context,
                                                           const ScreenRect& logical);

// Captures the rectangle as capture_and_recognize does, without reading it.
Result<CapturedArea, CaptureFailure> capture_area(RecognitionContext& context,
                                                  const ScreenRect& logical);

// Reads rows of a captured picture (all of them when none are given) as
// capture_and_recognize reads its picture, with the language that read
// them; none when no language is installed. The lines are not yet marked
// where the screen sets them apart (mark_separations, once all are read).
struct RowsReading {
  std::vector<ocr::OcrTextLine> lines;
  std::optional<std::string> language;
};
RowsReading read_captured_rows(RecognitionContext& context, const CapturedArea& captured,
                               const std::optional<ocr::RowSpan>& rows = std::nullopt);

// Marks the lines the captured picture shows set apart from the text above.
void mark_separations(std::vector<ocr::OcrTextLine>& lines, const CapturedArea& captured);

// One recognition in one language, the word boxes mapped to monitor-logical
// coordinates and reassembled into lines; no lines (and a trace label) when
// the engine fails.
std::vector<ocr::OcrTextLine> recognize_with_language(RecognitionContext& context,
                                                      const core::BgraImage& picture,
                                                      const std::string& tag,
                                                      const CaptureGeometry& geometry);

// A dragged area (physical pixels) read as a lookup: all of its text, or a
// message when there is none, or suppressed for a full-screen or excluded
// foreground application. Recognition is given up once `stop` is requested.
CaptureOutcome area_ocr_job(const core::Settings& settings, const CaptureRequest& request,
                            PlatformLayer& platform, const ScreenRect& area,
                            std::stop_token stop = {});

// The foreground application and whether a capture must be refused for it:
// a full-screen or presentation state, or an excluded executable. Without a
// description of the window nothing is refused.
struct SourceCheck {
  std::optional<input::SourceWindow> window;
  bool suppressed = false;
};
SourceCheck check_foreground_source(input::WindowSystem& windows, const core::Settings& settings);

// The message of a capture that read nothing: the install message when no
// recognition language is installed, or when a recognition ran and one of
// the reading languages has none; else `otherwise`.
std::string_view nothing_read_message(const CaptureRequest& request, bool recognition_ran,
                                      std::string_view otherwise);

}  // namespace quarn::app
