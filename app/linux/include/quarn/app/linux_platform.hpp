#pragma once
// The platform backends of this machine: input on X11 and AT-SPI, capture
// from the X display, recognition with tesseract, the token in the Secret
// Service's keyring, hunspell, espeak-ng, XDG desktop entries and xdg-open.
// A facility whose connection cannot be opened here (no display to capture,
// no keyring) is logged and left to the platform layer as unavailable.

#include <string>

#include "quarn/app/model/platform.hpp"

namespace quarn::app {

// `display` is the X display; $DISPLAY when empty.
PlatformBackends linux_platform_backends(const std::string& display = {});

}  // namespace quarn::app
