#include "quarn/input/fake/windows.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quarn::input::fake {
namespace {

bool contains(const IntRect& rect, IntPoint point) {
  return rect.left <= point.x && point.x < rect.right && rect.top <= point.y &&
         point.y < rect.bottom;
}

double distance_to(const IntRect& rect, IntPoint point) {
  const double dx = std::max({static_cast<double>(rect.left) - point.x, 0.0,
                              static_cast<double>(point.x) - (rect.right - 1)});
  const double dy = std::max({static_cast<double>(rect.top) - point.y, 0.0,
                              static_cast<double>(point.y) - (rect.bottom - 1)});
  return std::hypot(dx, dy);
}

std::int64_t overlap(const IntRect& a, const IntRect& b) {
  const std::int64_t width = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t height = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

}  // namespace

const FakeWindow* FakeWindowSystem::find(WindowId id) const {
  for (const FakeWindow& window : windows_) {
    if (window.id == id) return &window;
  }
  return nullptr;
}

void FakeWindowSystem::add_window(FakeWindow window) {
  std::lock_guard lock(mutex_);
  windows_.push_back(std::move(window));
}

void FakeWindowSystem::remove_window(WindowId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(windows_, [id](const FakeWindow& window) { return window.id == id; });
}

void FakeWindowSystem::add_process(FakeProcess process) {
  std::lock_guard lock(mutex_);
  processes_.push_back(std::move(process));
}

void FakeWindowSystem::add_monitor(FakeMonitor monitor) {
  std::lock_guard lock(mutex_);
  monitors_.push_back(monitor);
}

void FakeWindowSystem::set_foreground(WindowId window) {
  std::lock_guard lock(mutex_);
  foreground_ = window;
}

void FakeWindowSystem::set_cursor(std::optional<Point> point) {
  std::lock_guard lock(mutex_);
  cursor_ = point;
}

void FakeWindowSystem::set_notification_state(std::optional<std::uint32_t> state) {
  std::lock_guard lock(mutex_);
  notification_state_ = state;
}

void FakeWindowSystem::set_compositing(bool on) {
  std::lock_guard lock(mutex_);
  compositing_ = on;
}

std::optional<Point> FakeWindowSystem::cursor_position() {
  std::lock_guard lock(mutex_);
  return cursor_;
}

WindowId FakeWindowSystem::foreground_window() {
  std::lock_guard lock(mutex_);
  return foreground_;
}

WindowId FakeWindowSystem::top_level_window_at(IntPoint point) {
  std::lock_guard lock(mutex_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->parent == 0 && contains(it->rect, point)) return it->id;
  }
  return 0;
}

std::optional<IntRect> FakeWindowSystem::visible_frame(WindowId id) {
  std::lock_guard lock(mutex_);
  const FakeWindow* window = find(id);
  if (!window) return std::nullopt;
  return window->frame.value_or(window->rect);
}

std::optional<IntRect> FakeWindowSystem::window_rect(WindowId id) {
  std::lock_guard lock(mutex_);
  const FakeWindow* window = find(id);
  if (!window) return std::nullopt;
  return window->rect;
}

bool FakeWindowSystem::is_desktop_window(WindowId id) {
  std::lock_guard lock(mutex_);
  const FakeWindow* window = find(id);
  return window && window->desktop;
}

std::uint32_t FakeWindowSystem::window_process_id(WindowId id) {
  std::lock_guard lock(mutex_);
  const FakeWindow* window = find(id);
  return window ? window->process_id : 0;
}

std::optional<std::string> FakeWindowSystem::window_title(WindowId id) {
  std::lock_guard lock(mutex_);
  const FakeWindow* window = find(id);
  return window ? window->title : std::nullopt;
}

std::vector<WindowId> FakeWindowSystem::child_windows(WindowId id) {
  std::lock_guard lock(mutex_);
  std::vector<WindowId> children;
  for (const FakeWindow& window : windows_) {
    if (window.parent == id) children.push_back(window.id);
  }
  return children;
}

std::optional<std::string> FakeWindowSystem::process_image_path(std::uint32_t process_id) {
  std::lock_guard lock(mutex_);
  for (const FakeProcess& process : processes_) {
    if (process.id == process_id) return process.image_path;
  }
  return std::nullopt;
}

std::optional<std::string> FakeWindowSystem::product_name(const std::string& image_path, WindowId) {
  std::lock_guard lock(mutex_);
  for (const FakeProcess& process : processes_) {
    if (process.image_path == image_path) return process.product_name;
  }
  return std::nullopt;
}

MonitorId FakeWindowSystem::monitor_at(IntPoint point) {
  std::lock_guard lock(mutex_);
  MonitorId nearest = 0;
  double best = std::numeric_limits<double>::infinity();
  for (const FakeMonitor& monitor : monitors_) {
    const double distance = distance_to(monitor.bounds, point);
    if (distance < best) {
      best = distance;
      nearest = monitor.id;
    }
  }
  return nearest;
}

MonitorId FakeWindowSystem::monitor_of_window(WindowId id) {
  std::lock_guard lock(mutex_);
  const FakeWindow* window = find(id);
  if (!window) return 0;
  MonitorId best = 0;
  std::int64_t best_area = 0;
  for (const FakeMonitor& monitor : monitors_) {
    const std::int64_t area = overlap(monitor.bounds, window->rect);
    if (area > best_area) {
      best_area = area;
      best = monitor.id;
    }
  }
  return best;
}

std::optional<MonitorFacts> FakeWindowSystem::monitor_facts(MonitorId id) {
  std::lock_guard lock(mutex_);
  for (const FakeMonitor& monitor : monitors_) {
    if (monitor.id == id) {
      return MonitorFacts{monitor.bounds, monitor.work_area, monitor.dpi, monitor.primary};
    }
  }
  return std::nullopt;
}

std::optional<std::uint32_t> FakeWindowSystem::user_notification_state() {
  std::lock_guard lock(mutex_);
  return notification_state_;
}

bool FakeWindowSystem::compositing() {
  std::lock_guard lock(mutex_);
  return compositing_;
}

}  // namespace quarn::input::fake
