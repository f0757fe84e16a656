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

#include "quarn/base/error.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/settings.hpp"

namespace quarn::app {

struct HotkeyStatuses;

// A point on the screen in physical pixels.
struct Point {
  double x = 0.0;
  double y = 0.0;
  bool operator==(const Point&) const = default;
};

// What the overlay is open for.
enum class OverlayMode { area, screen };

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
  // Rebuilds the tray menu (its pause state and recent lookups).
  virtual void refresh_tray() = 0;

  // The panel.
  virtual void hide_panel() = 0;
  virtual void escape_panel() = 0;
  virtual void close_drawer() = 0;
  virtual std::optional<PanelGeometry> panel_geometry() = 0;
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
