#pragma once
// The backend tables of this machine: the linux input backend (X11 and
// AT-SPI) and the linux media backend (capture from the X display,
// tesseract, the Secret Service's keyring, hunspell, espeak-ng, XDG desktop
// entries and xdg-open). Each backend logs a facility it cannot open here and
// fills its place with the none backend's.

#include <string>

#include "quarn/app/model/platform.hpp"

namespace quarn::app {

// `display` is the X display; $DISPLAY when empty.
PlatformBackends linux_platform_backends(const std::string& display = {});

}  // namespace quarn::app
