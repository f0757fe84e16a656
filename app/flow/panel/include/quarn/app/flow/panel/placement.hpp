#pragma once
// Where the floating panel and the toast go on the screen. Pure functions:
// they work in logical pixels around the monitor's origin (a physical point
// p of a monitor with origin O and scale s lies at O + (p - O) / s) and give
// physical pixels rounded half away from zero.
//
// The panel opens 8 px below the word it explains, or above it when there is
// no room below, inside the work area with 8 px to spare; its explanation
// drawer opens on the right, or on the left when the right has no room. A
// pinned panel keeps its own place instead of following the word.

#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/flow.hpp"
#include "quarn/core/geometry.hpp"
#include "quarn/core/result.hpp"

namespace quarn::app {

// Logical pixels.
inline constexpr double kWordPanelWidth = 380.0;      // a word or phrase
inline constexpr double kSentencePanelWidth = 400.0;  // a sentence or paragraph
inline constexpr double kDrawerWidth = 361.0;
inline constexpr double kPanelMinHeight = 60.0;
inline constexpr double kPanelMaxHeight = 380.0;
inline constexpr double kPanelMaxHeightWithDrawer = 520.0;
inline constexpr double kPanelGap = 8.0;
inline constexpr double kOpeningContentHeight = 160.0;  // before the page reports its own

double panel_width_for(core::LookupKind kind);

struct PanelPlacement {
  double x = 0.0;  // physical pixels, whole numbers
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
  bool drawer_on_left = false;

  core::ScreenRect rect() const { return {x, y, width, height}; }
  bool operator==(const PanelPlacement&) const = default;
};

// Below or above the anchor, centred on it, inside the work area.
PanelPlacement place_panel(const core::ScreenRect& anchor, double panel_width,
                           double content_height, bool drawer_open, const MonitorGeometry& monitor);

// A pinned panel: keeps the panel's own left edge (the window's, plus the
// drawer when it was on the left) and its top unless it would reach below
// the work area.
PanelPlacement place_pinned_panel(const core::ScreenRect& window, bool window_drawer_on_left,
                                  double panel_width, double content_height, bool drawer_open,
                                  const MonitorGeometry& monitor);

// The toast's default content size before its page reports one.
inline constexpr double kToastDefaultWidth = 280.0;
inline constexpr double kToastDefaultHeight = 56.0;

// The toast's window: its top 28 px below the point (or its bottom 8 px
// above it when there is no room below), centred on it, inside the work
// area. A size that is zero, negative or not finite counts as the default.
core::ScreenRect place_toast(Point point, double content_width, double content_height,
                             const MonitorGeometry& monitor);

}  // namespace quarn::app
