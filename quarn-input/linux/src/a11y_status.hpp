#pragma once
// The desktop's accessibility setting on this machine: the IsEnabled and
// ScreenReaderEnabled properties of org.a11y.Status on the session bus's
// org.a11y.Bus (the accessibility bus launcher), read and written with a
// bounded wait.

#include <memory>

#include "quarn/input/desktop_accessibility.hpp"

namespace quarn::input::linux_backend {

std::shared_ptr<AccessibilitySetting> make_a11y_status_setting();

}  // namespace quarn::input::linux_backend
