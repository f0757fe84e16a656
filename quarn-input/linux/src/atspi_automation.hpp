#pragma once
// The accessibility tree of other applications through AT-SPI (libatspi).
// The element at a point is found in the application whose window lies
// under the point (its process, from the window facts), descending from its
// frame; the focused element is found in the foreground window's
// application. Texts are ranges of character offsets of an AtspiText.
//
// libatspi keeps process-wide state and is not thread-safe: only the UI
// Automation thread may use it, and a process that uses this backend must
// not load GTK's accessibility bridge itself (set NO_AT_BRIDGE=1 before GTK
// starts). Its connection is serviced on a main context of its own.

#include <memory>

#include "quarn/input/automation.hpp"
#include "quarn/input/window.hpp"

namespace quarn::input::linux_backend {

std::shared_ptr<AutomationBackend> make_atspi_automation(std::shared_ptr<WindowSystem> windows);

}  // namespace quarn::input::linux_backend
