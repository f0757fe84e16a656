#pragma once
// The input facilities of a platform that has none: opening the hook, the
// hotkeys, the accessibility tree or the clipboard reports that it is not
// available here, the desktop facts are all absent and synthetic keystrokes
// are not taken.

#include "quarn/input/backends.hpp"

namespace quarn::input::none {

InputBackends make_backends();

}  // namespace quarn::input::none
