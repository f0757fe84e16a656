#pragma once
// The monitors of an X display, listed one way for every part of the program
// that needs them (the desktop facts of the input backend and screen capture
// of the media backend), so that a monitor has one number everywhere.
//
// The active monitors as RandR 1.5 lists them, each numbered by its name
// atom (or its place in the list, from 1, when it has none); without RandR
// 1.5, or when it lists none, the whole screen as monitor 1, the primary one.

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarn::input::x11 {

struct X11Monitor {
  std::uint64_t id = 0;
  // Bounds on the root window, right and bottom exclusive.
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool primary = false;
  bool operator==(const X11Monitor&) const = default;
};

class MonitorListing {
 public:
  // Over a connection the caller keeps open for as long as the listing.
  MonitorListing(xcb_connection_t* connection, const xcb_screen_t& screen);
  // Over a connection of its own to `display` ($DISPLAY when empty); null
  // when the display cannot be reached.
  static std::unique_ptr<MonitorListing> connect(const std::string& display);
  ~MonitorListing();
  MonitorListing(const MonitorListing&) = delete;
  MonitorListing& operator=(const MonitorListing&) = delete;

  // Asks the server afresh; never empty.
  std::vector<X11Monitor> monitors() const;

 private:
  xcb_connection_t* connection_;
  bool owned_ = false;
  xcb_window_t root_;
  std::uint16_t width_;
  std::uint16_t height_;
  bool randr_ = false;  // RandR 1.5 is there and announced
};

}  // namespace quarn::input::x11
