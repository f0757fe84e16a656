#pragma once
// The trigger, capture and panel flow as the rest of the program calls it:
// the page commands, the tray, the deep-link handler and start-up. The flow
// owns the panel session, the overlay, the toast and the screen translation
// (each under its own lock); callers reach them only through these
// operations, never holding a lock of theirs while they call.
//
// Threads. Every operation may be called from the UI thread or a task; none
// blocks on the network. Window work is posted to the UI thread by the flow.
//
// Implementations: the program's flow (later), and a recording fake for the
// tests of the commands, the tray and start-up.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quarn/base/channel.hpp"
#include "quarn/base/error.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/store/history.hpp"

namespace quarn::app {

struct HotkeyStatuses;
struct InputEvent;  // platform.hpp

// A point on the screen in physical pixels.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// What the overlay is open for.
enum class OverlayMode { area, screen };

// The application a text came from. Texts are absent, never empty.
struct SourceWindow {
  std::optional<std::string> exe_name{};      // the executable's file name
  std::optional<std::string> display_name{};  // the application's name
  std::optional<std::string> title{};         // the window title
  std::uint64_t handle = 0;
  std::uint32_t process_id = 0;
  bool operator==(const SourceWindow&) const = default;
};

using CaptureMethod = store::CaptureMethod;

// What a read of the screen acquired.
struct Capture {
  std::optional<core::ScreenRect> word_rect{};
  std::string text{};
  std::optional<std::string> sentence{};
  std::optional<SourceWindow> source{};
  CaptureMethod method = CaptureMethod::Uia;
  std::vector<std::string> trace{};              // the steps the read took, in order
  std::optional<std::string> target_language{};  // an explicit answer language
  bool operator==(const Capture&) const = default;
};

// The result of a read: a capture, nothing (with the message to show), or
// suppressed (a password field, an excluded or full-screen application).
struct CaptureOutcome {
  enum class Kind { acquired, nothing, suppressed };
  Kind kind = Kind::nothing;
  Capture capture{};      // acquired
  std::string message{};  // nothing
  bool operator==(const CaptureOutcome&) const = default;
};

// What a pointer read needs besides the point.
struct CaptureRequest {
  std::vector<std::string> ocr_languages{};
  std::vector<std::string> reading_languages{};  // primary subtags
  std::string answer_language{};
  std::string second_answer_language{};
  bool operator==(const CaptureRequest&) const = default;
};

// A monitor as the panel is placed on it.
struct MonitorGeometry {
  core::ScreenRect bounds{};
  core::ScreenRect work_area{};
  double scale = 1.0;
  bool operator==(const MonitorGeometry&) const = default;
};

// The shown panel's place on the screen.
struct PanelGeometry {
  core::ScreenRect window;   // physical pixels
  core::ScreenRect anchor;   // the looked-up word
  core::ScreenRect monitor;  // the monitor's bounds
  core::ScreenRect work_area;
  double scale = 1.0;
  bool pinned = false;
  bool tap = false;  // shown for a tap over a word
  bool operator==(const PanelGeometry&) const = default;
};

class Flow {
 public:
  virtual ~Flow() = default;

  // Settings and pause.
  virtual bool is_paused() = 0;
  // Applies what changed between `previous` (none at start-up) and the
  // current settings.
  virtual void apply_settings(const std::optional<core::Settings>& previous) = 0;
  virtual void set_paused_until(bool paused, std::int64_t until_ms) = 0;
  virtual HotkeyStatuses hotkey_statuses() = 0;
  virtual void set_hotkey_recording(bool recording) = 0;
  // Success, or the text to show under the shortcut's row.
  virtual Result<void, std::string> record_hotkey(const std::string& chord) = 0;
  virtual std::vector<std::string> installed_ocr_languages() = 0;
  virtual void refresh_ocr_languages() = 0;

  // The input dispatcher: reads the input events until the channel closes.
  virtual void start_input_dispatcher(Receiver<InputEvent> events) = 0;

  // The panel.
  // Replaces the panel's lookup with one for `capture`, placed at `anchor`
  // on `monitor`, and shows it; `tap` only for a tap over a word.
  virtual void show_panel_for_capture(Capture capture, core::ScreenRect anchor,
                                      MonitorGeometry monitor, bool tap) = 0;
  virtual void hide_panel() = 0;
  virtual void escape_panel() = 0;
  virtual void close_drawer() = 0;
  virtual std::optional<PanelGeometry> panel_geometry() = 0;
  // The panel window now stands at `position` (its outer top-left corner):
  // a move of 2 pixels or more from the panel's place keeps the new place
  // and pins the panel.
  virtual void panel_moved(Point position) = 0;
  virtual void retry_lookup(bool flip) = 0;
  virtual void request_explanation(std::uint64_t generation, bool regenerate) = 0;
  virtual void save_current_term() = 0;
  virtual void mark_copied() = 0;
  virtual void speak_aloud(const std::string& text, const std::string& language) = 0;

  // Overlay, toast and screen translation.
  virtual void show_overlay(Point point, bool by_hold, OverlayMode mode) = 0;
  virtual void cancel_overlay() = 0;
  virtual void complete_area_selection(double x, double y, double width, double height) = 0;
  virtual void show_toast(const std::string& text, Point point) = 0;
  virtual void close_screen_translation() = 0;

  // Lookups started from the tray.
  virtual void start_selection_lookup(bool refocus) = 0;
};

}  // namespace quarn::app
