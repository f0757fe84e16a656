#pragma once
// Global hotkeys on X11: passive key grabs on the root window, one for every
// combination of the chord's modifiers with Caps Lock and Num Lock, so that
// the chord works whatever the lock keys say. A grab another client holds
// (BadAccess) is a chord owned by another application.

#include <memory>
#include <string>

#include "quarn/input/hotkeys.hpp"

namespace quarn::input::linux_backend {

std::shared_ptr<HotkeyBackend> make_x11_hotkeys(std::string display);

}  // namespace quarn::input::linux_backend
