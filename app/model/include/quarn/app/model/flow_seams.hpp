#pragma once
// The two halves of the program's flow and how they reach each other.
//
// The panel half (flow/panel: panel session, rendering, actions, toast)
// implements PanelPresenter; the trigger half (flow/trigger: trigger tasks,
// area overlay, screen translation, input dispatcher) implements
// TriggerFlow. The program's Flow (program/) holds both, wires each to the
// other after building them, and hands its panel operations to the panel
// half and its overlay and screen-translation operations to the trigger half.
//
// Threads. As Flow: any operation from the UI thread or a task, none blocks
// on the network, and no caller holds a lock of its own across a call.

#include <optional>
#include <string>

#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/flow.hpp"

namespace quarn::app {

class PanelPresenter {
 public:
  virtual ~PanelPresenter() = default;

  // Shows the panel for an acquired capture and starts its lookup.
  virtual void show_capture(Capture capture) = 0;
  // The same for the capture of a tap over a word: the dispatcher's
  // hover-hide rule applies to that panel (PanelGeometry::tap).
  virtual void show_tap_capture(Capture capture) = 0;
  // Shows a short message near `point` (physical pixels).
  virtual void show_toast(const std::string& text, Point point) = 0;
  virtual bool panel_visible() = 0;
  virtual bool panel_pinned() = 0;
  // Whether `point` (physical pixels) lies inside the shown panel's window.
  virtual bool point_over_panel(Point point) = 0;
  virtual void hide_panel() = 0;
  virtual void escape_panel() = 0;
  // The shown panel's place, as Flow::panel_geometry gives it.
  virtual std::optional<PanelGeometry> panel_geometry() = 0;
  // Places a window by label (physical pixels) on the UI thread, and again
  // 80 ms later when the monitor scale differs from its last placement's;
  // the overlay and the screen-translation window go through it too, since
  // the scales of all windows are kept together.
  virtual void set_window_bounds(const std::string& label, const core::ScreenRect& rect,
                                 double scale) = 0;
  // The desktop reports the panel window at a new position (physical
  // pixels). A move away from every place the program put it pins the panel.
  virtual void panel_window_moved(double x, double y) = 0;
};

class TriggerFlow {
 public:
  virtual ~TriggerFlow() = default;

  virtual void show_overlay(Point point, bool by_hold, OverlayMode mode) = 0;
  virtual void cancel_overlay() = 0;
  virtual void complete_area_selection(double x, double y, double width, double height) = 0;
  virtual bool overlay_active() = 0;
  virtual std::optional<std::string> overlay_replay() = 0;

  virtual void close_screen_translation() = 0;
  virtual bool screen_translation_open() = 0;
  virtual ScreenTranslationTexts screen_translation_texts() = 0;
  virtual std::optional<ScreenTranslationReplay> screen_translation_replay() = 0;

  // A lookup of the selected text, as the tray's item starts it.
  virtual void start_selection_lookup(bool refocus) = 0;
};

}  // namespace quarn::app
