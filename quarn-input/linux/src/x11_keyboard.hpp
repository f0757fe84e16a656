#pragma once
// The synthetic keyboard on X11: key presses and releases sent through XTest
// (the copy keystroke, among others), each recorded first so that the hook
// knows it for the program's own, and which keys are down now.

#include <memory>
#include <string>

#include "quarn/input/clipboard.hpp"

namespace quarn::input::linux_backend {

// Connects to the display on first use, and again after the connection broke.
std::shared_ptr<KeyboardInjector> make_x11_keyboard(std::string display);

}  // namespace quarn::input::linux_backend
