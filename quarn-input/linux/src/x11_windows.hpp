#pragma once
// Window and monitor facts on X11: EWMH properties (_NET_ACTIVE_WINDOW,
// _NET_WM_PID, _NET_WM_NAME, _NET_FRAME_EXTENTS, _NET_WORKAREA), the
// executable behind /proc/<pid>/exe, WM_CLASS as the application's name,
// RandR monitors and the Xft.dpi resource for the scale.

#include <memory>

#include "quarn/input/window.hpp"
#include "x11.hpp"

namespace quarn::input::linux_backend {

std::shared_ptr<WindowSystem> make_x11_windows(std::unique_ptr<XConnection> connection);

}  // namespace quarn::input::linux_backend
