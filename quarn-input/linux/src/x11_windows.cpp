#include "x11_windows.hpp"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "quarn/base/utf8.hpp"
#include "quarn/input/x11/monitors.hpp"

namespace quarn::input::linux_backend {
namespace {

constexpr int kClientSearchDepth = 3;

bool contains(const IntRect& rect, IntPoint point) {
  return rect.left <= point.x && point.x < rect.right && rect.top <= point.y &&
         point.y < rect.bottom;
}

std::int64_t overlap(const IntRect& a, const IntRect& b) {
  const std::int64_t width = std::int64_t{std::min(a.right, b.right)} - std::max(a.left, b.left);
  const std::int64_t height = std::int64_t{std::min(a.bottom, b.bottom)} - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0;
}

double distance_to(const IntRect& rect, IntPoint point) {
  const double dx =
      std::max({double(rect.left) - point.x, 0.0, double(point.x) - (rect.right - 1)});
  const double dy =
      std::max({double(rect.top) - point.y, 0.0, double(point.y) - (rect.bottom - 1)});
  return std::hypot(dx, dy);
}

std::string latin1_to_utf8(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (std::uint8_t byte : bytes) text::append_utf8(text, byte);
  return text;
}

// The Xft.dpi line of the resource database text.
std::optional<std::uint32_t> xft_dpi(std::string_view resources) {
  std::size_t at = 0;
  while (at < resources.size()) {
    std::size_t end = resources.find('\n', at);
    if (end == std::string_view::npos) end = resources.size();
    std::string_view line = resources.substr(at, end - at);
    if (line.starts_with("Xft.dpi:")) {
      const std::string value(text::trim(line.substr(8)));
      char* stop = nullptr;
      const double dpi = std::strtod(value.c_str(), &stop);
      if (stop != value.c_str() && dpi > 0 && dpi < 10000) {
        return static_cast<std::uint32_t>(std::lround(dpi));
      }
    }
    at = end + 1;
  }
  return std::nullopt;
}

struct Monitor {
  MonitorId id = 0;
  IntRect bounds;
  bool primary = false;
};

class X11WindowSystem final : public WindowSystem {
 public:
  explicit X11WindowSystem(std::unique_ptr<XConnection> connection)
      : x_(std::move(connection)), listing_(x_->get(), x_->screen()) {}

  std::optional<Point> cursor_position() override {
    auto cookie = xcb_query_pointer(c(), x_->root());
    XPointer<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(c(), cookie, nullptr));
    if (!reply) return std::nullopt;
    return Point{double(reply->root_x), double(reply->root_y)};
  }

  WindowId foreground_window() override {
    auto active = x_->cardinals(x_->root(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (!active.empty() && active.front() != XCB_WINDOW_NONE) return active.front();
    // Without a window manager: the window with the input focus, or the one under the pointer.
    auto cookie = xcb_get_input_focus(c());
    XPointer<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(c(), cookie, nullptr));
    xcb_window_t window = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
    if (window == XCB_WINDOW_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT ||
        window == x_->root()) {
      auto pointer = cursor_position();
      if (!pointer) return 0;
      window = top_level_window_at(round_point(pointer->x, pointer->y));
    } else {
      window = top_level_of(window);
    }
    return window == XCB_WINDOW_NONE ? 0 : client_of(window);
  }

  WindowId top_level_window_at(IntPoint point) override {
    auto cookie =
        xcb_translate_coordinates(c(), x_->root(), x_->root(), clamp16(point.x), clamp16(point.y));
    XPointer<xcb_translate_coordinates_reply_t> reply(
        xcb_translate_coordinates_reply(c(), cookie, nullptr));
    return reply ? reply->child : 0;
  }

  std::optional<IntRect> visible_frame(WindowId window) override {
    auto rect = window_rect(window);
    if (!rect) return std::nullopt;
    // A client window's frame lies around it; a window manager's frame is the frame itself.
    if (client_of(window) != window) return rect;
    auto extents = x_->cardinals(window, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    if (extents.size() == 4) {
      rect->left -= static_cast<std::int32_t>(extents[0]);
      rect->right += static_cast<std::int32_t>(extents[1]);
      rect->top -= static_cast<std::int32_t>(extents[2]);
      rect->bottom += static_cast<std::int32_t>(extents[3]);
    }
    return rect;
  }

  std::optional<IntRect> window_rect(WindowId window) override {
    const auto id = static_cast<xcb_window_t>(window);
    auto geometry_cookie = xcb_get_geometry(c(), id);
    auto origin_cookie = xcb_translate_coordinates(c(), id, x_->root(), 0, 0);
    XPointer<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c(), geometry_cookie, nullptr));
    XPointer<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c(), origin_cookie, nullptr));
    if (!geometry || !origin) return std::nullopt;
    return IntRect{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width,
                   origin->dst_y + geometry->height};
  }

  bool is_desktop_window(WindowId window) override {
    auto types = x_->cardinals(client_of(window), atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM);
    const xcb_atom_t desktop = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    return std::find(types.begin(), types.end(), desktop) != types.end();
  }

  std::uint32_t window_process_id(WindowId window) override {
    auto pid = x_->cardinals(client_of(window), atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
    return pid.empty() ? 0 : pid.front();
  }

  std::optional<std::string> window_title(WindowId window) override {
    const xcb_window_t client = client_of(window);
    if (auto name = x_->property(client, atom("_NET_WM_NAME"), atom("UTF8_STRING"))) {
      return text::decode_lossy(
          {reinterpret_cast<const char*>(name->bytes.data()), name->bytes.size()});
    }
    auto name = x_->property(client, XCB_ATOM_WM_NAME);
    if (!name) return std::nullopt;
    if (name->type == atom("UTF8_STRING")) {
      return text::decode_lossy(
          {reinterpret_cast<const char*>(name->bytes.data()), name->bytes.size()});
    }
    return latin1_to_utf8(name->bytes);
  }

  std::vector<WindowId> child_windows(WindowId window) override {
    std::vector<WindowId> children;
    for (xcb_window_t child : children_of(static_cast<xcb_window_t>(window))) {
      children.push_back(child);
    }
    return children;
  }

  std::optional<std::string> process_image_path(std::uint32_t process_id) override {
    if (process_id == 0) return std::nullopt;
    const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
    std::string target(PATH_MAX, '\0');
    const ssize_t length = readlink(link.c_str(), target.data(), target.size());
    if (length <= 0) return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    return target;
  }

  std::optional<std::string> product_name(const std::string&, WindowId window) override {
    // WM_CLASS holds the instance name and then the class name, each ending in a NUL.
    auto wm_class = x_->property(client_of(window), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    if (!wm_class) return std::nullopt;
    const std::string both(wm_class->bytes.begin(), wm_class->bytes.end());
    const std::size_t split = both.find('\0');
    if (split == std::string::npos) return std::nullopt;
    std::string name = both.substr(split + 1);
    if (auto end = name.find('\0'); end != std::string::npos) name.resize(end);
    return text::decode_lossy(name);
  }

  MonitorId monitor_at(IntPoint point) override {
    MonitorId nearest = 0;
    double best = std::numeric_limits<double>::infinity();
    for (const Monitor& monitor : monitors()) {
      if (contains(monitor.bounds, point)) return monitor.id;
      const double distance = distance_to(monitor.bounds, point);
      if (distance < best) {
        best = distance;
        nearest = monitor.id;
      }
    }
    return nearest;
  }

  MonitorId monitor_of_window(WindowId window) override {
    auto rect = window_rect(window);
    if (!rect) return 0;
    MonitorId best = 0;
    std::int64_t best_area = 0;
    for (const Monitor& monitor : monitors()) {
      if (std::int64_t area = overlap(monitor.bounds, *rect); area > best_area) {
        best_area = area;
        best = monitor.id;
      }
    }
    return best;
  }

  std::optional<MonitorFacts> monitor_facts(MonitorId id) override {
    for (const Monitor& monitor : monitors()) {
      if (monitor.id != id) continue;
      MonitorFacts facts{monitor.bounds, monitor.bounds, dpi(), monitor.primary};
      auto area = x_->cardinals(x_->root(), atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL);
      if (area.size() >= 4) {
        const IntRect work{std::int32_t(area[0]), std::int32_t(area[1]),
                           std::int32_t(area[0] + area[2]), std::int32_t(area[1] + area[3])};
        const IntRect inside{std::max(work.left, monitor.bounds.left),
                             std::max(work.top, monitor.bounds.top),
                             std::min(work.right, monitor.bounds.right),
                             std::min(work.bottom, monitor.bounds.bottom)};
        if (inside.left < inside.right && inside.top < inside.bottom) facts.work_area = inside;
      }
      return facts;
    }
    return std::nullopt;
  }

  std::optional<std::uint32_t> user_notification_state() override { return std::nullopt; }

  // A compositing manager owns the selection _NET_WM_CM_S<screen> while it
  // runs, as the desktops' common window manager conventions have it.
  bool compositing() override {
    const xcb_atom_t selection = atom("_NET_WM_CM_S" + std::to_string(x_->screen_number()));
    if (selection == XCB_ATOM_NONE) return false;
    auto cookie = xcb_get_selection_owner(c(), selection);
    XPointer<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c(), cookie, nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
  }

 private:
  xcb_connection_t* c() const { return x_->get(); }
  xcb_atom_t atom(std::string_view name) { return x_->atom(name); }

  static std::int16_t clamp16(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
  }

  std::vector<xcb_window_t> children_of(xcb_window_t window) {
    auto cookie = xcb_query_tree(c(), window);
    XPointer<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), cookie, nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    return {children, children + xcb_query_tree_children_length(tree.get())};
  }

  // The child of the root that holds the window.
  xcb_window_t top_level_of(xcb_window_t window) {
    for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
      auto cookie = xcb_query_tree(c(), window);
      XPointer<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c(), cookie, nullptr));
      if (!tree) return XCB_WINDOW_NONE;
      if (tree->parent == x_->root() || tree->parent == XCB_WINDOW_NONE) return window;
      window = tree->parent;
    }
    return XCB_WINDOW_NONE;
  }

  // The application's own window: the window itself when it carries WM_STATE,
  // else the first descendant that does (a window manager's frame holds it).
  xcb_window_t client_of(WindowId window) {
    const auto id = static_cast<xcb_window_t>(window);
    if (id == XCB_WINDOW_NONE) return id;
    return find_client(id, 0).value_or(id);
  }

  std::optional<xcb_window_t> find_client(xcb_window_t window, int depth) {
    if (x_->property(window, atom("WM_STATE"), XCB_ATOM_ANY, 8)) return window;
    if (depth >= kClientSearchDepth) return std::nullopt;
    for (xcb_window_t child : children_of(window)) {
      if (auto client = find_client(child, depth + 1)) return client;
    }
    return std::nullopt;
  }

  std::vector<Monitor> monitors() {
    std::vector<Monitor> found;
    for (const x11::X11Monitor& monitor : listing_.monitors()) {
      found.push_back({monitor.id, IntRect{monitor.left, monitor.top, monitor.right, monitor.bottom},
                       monitor.primary});
    }
    return found;
  }

  std::optional<std::uint32_t> dpi() {
    auto resources = x_->property(x_->root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 1 << 16);
    if (!resources) return std::nullopt;
    return xft_dpi(
        {reinterpret_cast<const char*>(resources->bytes.data()), resources->bytes.size()});
  }

  std::unique_ptr<XConnection> x_;
  x11::MonitorListing listing_;
};

}  // namespace

std::shared_ptr<WindowSystem> make_x11_windows(std::unique_ptr<XConnection> connection) {
  return std::make_shared<X11WindowSystem>(std::move(connection));
}

}  // namespace quarn::input::linux_backend
