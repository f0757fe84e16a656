#pragma once
// The records every way of capturing text shares: the text under the
// pointer, a dragged area, the selection and the area of a screen
// translation are each told a `CaptureRequest` and end in a
// `CaptureOutcome`, whose Acquired variant carries a `Capture`.
//
// A capture never fails outward: it acquires text, finds nothing (with one
// of the fixed messages below, shown as a toast) or is suppressed (logged
// only).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/core/geometry.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/core/updates.hpp"
#include "quarn/input/window.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/store/history.hpp"

namespace quarn::app {

using core::ScreenRect;

// What a blocking capture job is told besides the settings and the point or area.
struct CaptureRequest {
  std::vector<std::string> ocr_languages;      // installed recognition languages, cache order
  std::vector<std::string> reading_languages;  // resolved: distinct lower-case primary subtags
  std::vector<std::string> answer_languages;   // always two: answer, then second answer language
  bool operator==(const CaptureRequest&) const = default;
};

// Moves the two lists in and copies the two answer languages as they stand.
CaptureRequest build_capture_request(std::vector<std::string> ocr_languages,
                                     const core::Settings& settings,
                                     std::vector<std::string> reading_languages);

// A monitor as a capture keeps it: the geometry of its MonitorInfo.
struct MonitorGeometry {
  ScreenRect bounds{0, 0, 1920, 1080};
  ScreenRect work_area{0, 0, 1920, 1040};
  double scale = 1.0;

  // The geometry used when no monitor facts can be had (the defaults above).
  static MonitorGeometry fallback() { return {}; }
  static MonitorGeometry of(const input::MonitorInfo& info);
  bool operator==(const MonitorGeometry&) const = default;
};

// The monitor nearest to a physical point (rounded half away from zero and
// saturated, NaN as 0), or the fallback geometry.
MonitorGeometry monitor_geometry_at(input::WindowSystem& windows, double x, double y);

// The lookup a capture asks for. The engine reads `engine_request()`; the
// rest travels with the panel.
struct LookupRequest {
  std::optional<ScreenRect> rect;               // left empty by every capture path
  std::string text;                             // as the reader gave it
  std::optional<std::string> context_sentence;  // the sentence around the text
  std::optional<std::string> wider_context;     // only the pointer reader sets it
  store::LookupSource source;                   // never with a URL from a capture
  std::optional<std::string> target_language;   // none at capture; the panel's flip sets it
  store::CaptureMethod method = store::CaptureMethod::Uia;

  lookup::LookupRequest engine_request() const;
  bool operator==(const LookupRequest&) const = default;
};

// The application, its name and the window title of the source window, each
// absent when the window's is absent or there is no window; never a URL.
store::LookupSource lookup_source_from_window(const std::optional<input::SourceWindow>& window);

// What a capture job acquired.
struct Capture {
  LookupRequest request;
  // One short label per step that produced the text, in order. It holds no
  // text read from the screen, so that it may be logged.
  std::vector<std::string> trace;
  ScreenRect anchor;  // physical pixels: what the panel is placed against
  MonitorGeometry monitor;
  bool operator==(const Capture&) const = default;
};

// The fixed messages of a capture that found nothing.
inline constexpr std::string_view kSelectSomeTextFirst = "Select some text first";
inline constexpr std::string_view kNoTextUnderPointer = "No text under the pointer";
inline constexpr std::string_view kNoReadableText = "No readable text here";
inline constexpr std::string_view kInstallOcrLanguage = "Install the OCR language for this text";

struct CaptureOutcome {
  enum class Kind { Acquired, Nothing, Suppressed };

  Kind kind = Kind::Suppressed;
  std::optional<Capture> capture;  // Acquired
  std::string_view message;        // Nothing: one of the messages above

  static CaptureOutcome acquired(Capture capture) {
    return {Kind::Acquired, std::move(capture), {}};
  }
  static CaptureOutcome nothing(std::string_view message) { return {Kind::Nothing, {}, message}; }
  static CaptureOutcome suppressed() { return {Kind::Suppressed, {}, {}}; }
  bool operator==(const CaptureOutcome&) const = default;
};

}  // namespace quarn::app
