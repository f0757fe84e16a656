#pragma once
// The clipboard on X11. The CLIPBOARD selection lives in the application that
// owns it, so saving it means asking the owner for every target, and putting
// it back means owning the selection ourselves and answering whoever asks,
// for as long as nobody else takes it over. A keeper thread
// "quarn-clipboard" with its own connection does both; at its end it hands
// what it still holds to a clipboard manager, when one runs.
//
// Waits are bounded: every request to another application times out, so an
// owner that does not answer cannot hold the copy up.

#include <memory>
#include <string>

#include "quarn/input/clipboard.hpp"

namespace quarn::input::linux_backend {

// The keeper thread starts with the first session.
std::shared_ptr<ClipboardBackend> make_x11_clipboard(std::string display);

}  // namespace quarn::input::linux_backend
