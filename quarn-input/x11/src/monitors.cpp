#include "quarn/input/x11/monitors.hpp"

#include <xcb/randr.h>

#include <cstdlib>

namespace quarn::input::x11 {
namespace {

template <typename Reply>
struct Freed {
  Reply* reply;
  ~Freed() { std::free(reply); }
};

}  // namespace

MonitorListing::MonitorListing(xcb_connection_t* connection, const xcb_screen_t& screen)
    : connection_(connection),
      root_(screen.root),
      width_(screen.width_in_pixels),
      height_(screen.height_in_pixels) {
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection_, &xcb_randr_id);
  if (!randr || !randr->present) return;
  // Monitors need RandR 1.5, which a client announces first.
  const Freed<xcb_randr_query_version_reply_t> version{xcb_randr_query_version_reply(
      connection_, xcb_randr_query_version(connection_, 1, 5), nullptr)};
  randr_ = version.reply &&
           (version.reply->major_version > 1 || version.reply->minor_version >= 5);
}

std::unique_ptr<MonitorListing> MonitorListing::connect(const std::string& display) {
  int screen_number = 0;
  xcb_connection_t* connection =
      xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return nullptr;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return nullptr;
  }
  auto listing = std::make_unique<MonitorListing>(connection, *screens.data);
  listing->owned_ = true;
  return listing;
}

MonitorListing::~MonitorListing() {
  if (owned_) xcb_disconnect(connection_);
}

std::vector<X11Monitor> MonitorListing::monitors() const {
  std::vector<X11Monitor> found;
  if (randr_) {
    const Freed<xcb_randr_get_monitors_reply_t> reply{xcb_randr_get_monitors_reply(
        connection_, xcb_randr_get_monitors(connection_, root_, 1), nullptr)};
    if (reply.reply) {
      for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.reply); it.rem > 0;
           xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& info = *it.data;
        found.push_back({info.name != XCB_ATOM_NONE ? info.name : found.size() + 1, info.x, info.y,
                         info.x + info.width, info.y + info.height, info.primary != 0});
      }
    }
  }
  if (found.empty()) found.push_back({1, 0, 0, width_, height_, true});
  return found;
}

}  // namespace quarn::input::x11
