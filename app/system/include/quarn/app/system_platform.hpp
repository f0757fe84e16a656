#pragma once
// The platform layer on this machine, from the backends this build has: the
// media services of the linux backend where they start (the keyring for the
// device token, tesseract, hunspell, espeak-ng, the XDG desktop), the input
// facilities of the linux backend when it is built, and the unavailable
// ("none") backends otherwise. The linux input backend reads other
// applications through AT-SPI, which rules out GTK's own accessibility
// bridge in this process: the program sets NO_AT_BRIDGE=1 before GTK starts. A facility that cannot start is logged
// ("low-level hooks unavailable: ...") and left out.

#include "quarn/app/platform.hpp"

namespace quarn::app {

std::unique_ptr<PlatformLayer> start_system_platform(Sender<InputEvent> input_events);

}  // namespace quarn::app
