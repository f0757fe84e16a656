#pragma once
// The input facilities of this machine, on X11 and AT-SPI:
// - hook: XInput2 raw key, button and motion events on the root window
//   (nothing is grabbed, so every key still reaches its application) and
//   _NET_ACTIVE_WINDOW changes;
// - hotkeys: key grabs on the root window, with the lock-key variants;
// - automation: AT-SPI through libatspi (text at a point, word, paragraph,
//   extents, selection, password role, process id);
// - windows: EWMH properties, /proc/<pid>/exe, WM_CLASS, RandR, Xft.dpi;
// - clipboard: the CLIPBOARD selection, every target saved and served again
//   by a keeper thread; keyboard: XTest, marked for the hook.
// A facility that cannot start (no display, no accessibility bus) says so
// when it is opened; window facts without a display answer nothing. Without
// a session bus the accessibility reader and setting are the none backend's
// (libatspi would end the process), which is logged.
//
// libatspi is not thread-safe: a process using this automation must not load
// GTK's own accessibility bridge (set NO_AT_BRIDGE=1 before GTK starts).

#include <string>

#include "quarn/input/backends.hpp"

namespace quarn::input::linux_backend {

struct LinuxOptions {
  std::string display;  // the X display; $DISPLAY when empty
};

InputBackends make_backends(const LinuxOptions& options = {});

}  // namespace quarn::input::linux_backend
