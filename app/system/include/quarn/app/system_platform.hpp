#pragma once
// The platform layer on this machine, from the backends this build has: the
// media services of the linux backend where they start (the keyring for the
// device token, tesseract, hunspell, espeak-ng, the XDG desktop), the input
// facilities of the linux backend when it is built, and the unavailable
// ("none") backends otherwise. A facility that cannot start is logged
// ("low-level hooks unavailable: ...") and left out.

#include "quarn/app/platform.hpp"

namespace quarn::app {

std::unique_ptr<PlatformLayer> start_system_platform(Sender<InputEvent> input_events);

}  // namespace quarn::app
