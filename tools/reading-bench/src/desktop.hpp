#pragma once
// The virtual desktop as the reading benchmark sees it from outside, the way a
// user's hands and eyes do: the pointer and the keyboard through XTest (never
// through the programs under test), the top-level windows as the X server
// maps them, and their pixels read back with MIT-SHM.

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "picture.hpp"

namespace quarn::tools {

using SteadyTime = std::chrono::steady_clock::time_point;

// Milliseconds since 1970 on the system clock, as Quarn's log and the demo
// service's record count them.
std::int64_t wall_ms();

struct WindowBox {
  Window id = 0;
  int x = 0;  // on the screen
  int y = 0;
  int width = 0;
  int height = 0;
};

class Desktop {
 public:
  // The display named by $DISPLAY, with XTest and MIT-SHM.
  static std::expected<std::unique_ptr<Desktop>, std::string> open();
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  Display* display() const { return display_; }
  Window root() const { return root_; }

  // Moves the pointer there and waits until the server has done it.
  void move_pointer(int x, int y);
  // Presses and releases the key; returns once the server has both, with
  // the time just before they were sent.
  SteadyTime tap_key(KeySym key);
  // Presses the keys in order and releases them in the reverse order, as a
  // shortcut is typed; the time as tap_key's.
  SteadyTime tap_keys(const std::vector<KeySym>& keys);
  // Presses or releases a pointer button where the pointer is.
  void press_button(unsigned int button, bool down);

  // Where a window is on the screen, or none once it is gone.
  std::optional<WindowBox> box_of(Window window);
  // Whether it is mapped and shown (false once it is gone).
  bool viewable(Window window);
  // Its title (_NET_WM_NAME, else WM_NAME).
  std::string name_of(Window window);
  // The mapped children of the root window whose title is `name`.
  std::vector<WindowBox> mapped_windows_named(const std::string& name);
  // The window or, under a window manager that frames it, the window in
  // its frame, titled `name`; none when neither is.
  std::optional<Window> titled_within(Window window, const std::string& name);

  // Whether a compositing manager runs: it owns _NET_WM_CM_S<screen>.
  bool composited();

  // The window's pixels (an area of the root window when `area` is given);
  // none when the window went away meanwhile.
  std::optional<Picture> grab(Window window);
  std::optional<Picture> grab_area(int x, int y, int width, int height);

 private:
  Desktop(Display* display);
  std::optional<Picture> grab_drawable(Window drawable, int x, int y, int width, int height);
  bool ensure_segment(int width, int height);
  void release_segment();

  Display* display_;
  Window root_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  int image_width_ = 0;
  int image_height_ = 0;
};

}  // namespace quarn::tools
