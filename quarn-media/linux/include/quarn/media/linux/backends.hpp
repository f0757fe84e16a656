#pragma once
// The media and desktop services of this machine: capture from the X
// display, recognition with tesseract, speech with espeak-ng, spelling with
// hunspell, the device token in the Secret Service's keyring, XDG desktop
// entries, xdg-open, the locale and the kernel's device facts. A service whose
// connection cannot be opened here (no display to capture, no keyring) is
// logged and left unavailable (the none backend's); speech and spelling say
// so when they are opened.

#include <chrono>
#include <string>

#include "quarn/media/backends.hpp"

namespace quarn::media::linux_ {

struct LinuxOptions {
  std::string display;  // the X display; $DISPLAY when empty
  // Every recognition held so long before it starts (held_recognizer): for
  // trying slow reads on a fast machine; none when zero.
  std::chrono::milliseconds recognition_hold{0};
};

MediaBackends make_backends(const LinuxOptions& options = {});

// The words a Linux desktop uses for itself in the pages' texts.
PlatformWords platform_words();

}  // namespace quarn::media::linux_
