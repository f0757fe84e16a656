#pragma once
// The area overlay and the toast seen from outside, by their pixels: what
// the overlay's veil does to a white window under it as a drag moves over
// it, and for how long a toast shows its text.

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop.hpp"
#include "first_paint.hpp"

namespace quarn::tools {

struct SurfaceOptions {
  std::string pictures;  // a path prefix for the pictures kept, or none
  int timeout_ms = 15000;
};

// Key names joined by "+", as X names them ("Control_L+Alt_L+a"); none
// when one is not a key.
std::optional<std::vector<KeySym>> parse_keys(std::string_view keys);

// Opens the overlay with `keys` over `white`, a white area of the screen,
// drags over it and moves the drag back, and checks its pixels. Prints one
// line of fields; 0 when everything held, 1 otherwise (and why on stderr).
int probe_overlay(Desktop& desktop, const PictureBox& white, const std::vector<KeySym>& keys,
                  const SurfaceOptions& options);

// Taps `keys` with the pointer at x, y, waits for the toast and follows its
// text until it is hidden. Prints one line of fields; 0 when a toast showed
// text, 1 otherwise.
int probe_toast(Desktop& desktop, int x, int y, const std::vector<KeySym>& keys,
                const SurfaceOptions& options);

}  // namespace quarn::tools
