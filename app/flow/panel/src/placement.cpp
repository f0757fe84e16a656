#include "quarn/app/flow/panel/placement.hpp"

#include <algorithm>
#include <cmath>

namespace quarn::app {
namespace {

// A monitor's work area in logical pixels around the monitor's origin.
struct LogicalArea {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;
};

struct Frame {
  double ox = 0.0;
  double oy = 0.0;
  double scale = 1.0;

  explicit Frame(const MonitorGeometry& monitor)
      : ox(monitor.bounds.x), oy(monitor.bounds.y), scale(monitor.scale) {}

  double logical_x(double x) const { return ox + (x - ox) / scale; }
  double logical_y(double y) const { return oy + (y - oy) / scale; }
  double physical_x(double x) const { return std::round(ox + (x - ox) * scale); }
  double physical_y(double y) const { return std::round(oy + (y - oy) * scale); }
  double physical_length(double length) const { return std::round(length * scale); }

  LogicalArea work_area(const core::ScreenRect& work) const {
    const double left = logical_x(work.x);
    const double top = logical_y(work.y);
    return {left, top, left + work.width / scale, top + work.height / scale};
  }
};

double panel_height(double content_height, bool drawer_open) {
  const double highest = drawer_open ? kPanelMaxHeightWithDrawer : kPanelMaxHeight;
  return std::min(std::max(content_height, kPanelMinHeight), highest);
}

// Below the item (its bottom edge at `below`), else above it (its top edge
// at `above`), else as high as the work area allows.
double vertical_place(double below, double above, double height, const LogicalArea& area,
                      double gap_below) {
  double top = below + gap_below;
  if (top + height > area.bottom - kPanelGap) {
    top = above - kPanelGap - height;
    if (top < area.top + kPanelGap)
      top = std::min(area.top + kPanelGap, area.bottom - kPanelGap - height);
  }
  return top;
}

// The window's left edge and drawer side for a panel whose own left edge is
// `left`.
std::pair<double, bool> with_drawer(double left, double width, bool drawer_open,
                                    const LogicalArea& area) {
  if (!drawer_open) return {left, false};
  if (left + width + kDrawerWidth <= area.right - kPanelGap) return {left, false};
  if (left - kDrawerWidth >= area.left + kPanelGap) return {left - kDrawerWidth, true};
  return {std::max(area.left + kPanelGap,
                   std::min(left, area.right - kPanelGap - (width + kDrawerWidth))),
          false};
}

PanelPlacement to_physical(const Frame& frame, double x, double top, double width, double height,
                           bool drawer_open, bool drawer_on_left) {
  const double window_width = drawer_open ? width + kDrawerWidth : width;
  return {frame.physical_x(x), frame.physical_y(top), frame.physical_length(window_width),
          frame.physical_length(height), drawer_on_left};
}

bool usable_length(double value) {
  return std::isfinite(value) && value > 0.0;
}

}  // namespace

double panel_width_for(core::LookupKind kind) {
  return kind == core::LookupKind::word || kind == core::LookupKind::phrase ? kWordPanelWidth
                                                                            : kSentencePanelWidth;
}

PanelPlacement place_panel(const core::ScreenRect& anchor, double panel_width,
                           double content_height, bool drawer_open,
                           const MonitorGeometry& monitor) {
  const Frame frame(monitor);
  const LogicalArea area = frame.work_area(monitor.work_area);
  const double ax = frame.logical_x(anchor.x);
  const double ay = frame.logical_y(anchor.y);
  const double aw = anchor.width / frame.scale;
  const double ah = anchor.height / frame.scale;

  const double height = panel_height(content_height, drawer_open);
  const double top = vertical_place(ay + ah, ay, height, area, kPanelGap);
  double left = ax + aw / 2 - panel_width / 2;
  left = std::max(left, area.left + kPanelGap);
  left = std::min(left, area.right - kPanelGap - panel_width);
  const auto [x, on_left] = with_drawer(left, panel_width, drawer_open, area);
  return to_physical(frame, x, top, panel_width, height, drawer_open, on_left);
}

PanelPlacement place_pinned_panel(const core::ScreenRect& window, bool window_drawer_on_left,
                                  double panel_width, double content_height, bool drawer_open,
                                  const MonitorGeometry& monitor) {
  const Frame frame(monitor);
  const LogicalArea area = frame.work_area(monitor.work_area);
  const double window_left = frame.logical_x(window.x);
  const double own_left = window_drawer_on_left ? window_left + kDrawerWidth : window_left;
  const double height = panel_height(content_height, drawer_open);
  const auto [x, on_left] = with_drawer(own_left, panel_width, drawer_open, area);
  double top = frame.logical_y(window.y);
  if (top + height > area.bottom - kPanelGap) {
    top = std::max(area.bottom - kPanelGap - height, area.top + kPanelGap);
  }
  return to_physical(frame, x, top, panel_width, height, drawer_open, on_left);
}

core::ScreenRect place_toast(Point point, double content_width, double content_height,
                             const MonitorGeometry& monitor) {
  // A page that reports nothing useful must not make a topmost window the
  // size of the whole work area: the default size stands in.
  if (!usable_length(content_width) || !usable_length(content_height)) {
    content_width = kToastDefaultWidth;
    content_height = kToastDefaultHeight;
  }
  const Frame frame(monitor);
  const LogicalArea area = frame.work_area(monitor.work_area);
  const double px = frame.logical_x(point.x);
  const double py = frame.logical_y(point.y);
  const double w = content_width;
  const double h = content_height;

  constexpr double kBelowPoint = 28.0;
  double top = py + kBelowPoint;
  if (top + h > area.bottom - kPanelGap) {
    top = py - kPanelGap - h;
    if (top < area.top + kPanelGap)
      top = std::min(area.top + kPanelGap, area.bottom - kPanelGap - h);
  }
  double left = px + 0.5 - w / 2;
  left = std::max(left, area.left + kPanelGap);
  left = std::min(left, area.right - kPanelGap - w);

  const auto keep_inside = [](double origin, double start, double end, double size) {
    return std::min(std::max(origin, start), std::max(start, end - size));
  };
  left = keep_inside(left, area.left, area.right, w);
  top = keep_inside(top, area.top, area.bottom, h);

  const core::ScreenRect work{area.left, area.top, area.right - area.left, area.bottom - area.top};
  core::ScreenRect logical = work;
  if (auto inside = core::intersect({left, top, w, h}, work);
      inside && inside->width > 0 && inside->height > 0) {
    logical = *inside;
  }
  return {frame.physical_x(logical.x), frame.physical_y(logical.y),
          frame.physical_length(logical.width), frame.physical_length(logical.height)};
}

}  // namespace quarn::app
