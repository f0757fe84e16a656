#pragma once
// Screen capture on X11: the plain copy reads the root window through the
// shared-memory extension where the server offers it (else the core
// protocol); the second path reads the monitor (as the desktop facts list
// and number them) through the core protocol, for servers whose
// shared-memory reads come back black.

#include <memory>
#include <string>

#include "quarn/base/error.hpp"
#include "quarn/media/capture.hpp"

namespace quarn::media::linux_ {

// Connects to the X display (`DISPLAY` when empty). The connection is the
// screen's own; it is closed when the last holder lets the screen go.
Result<std::shared_ptr<Screen>, OsError> open_screen(const std::string& display_name = {});

}  // namespace quarn::media::linux_
