#pragma once
// The body of the hotkey thread and its requests, for the handle and the tests.

#include <memory>

#include "quarn/base/channel.hpp"
#include "quarn/input/hotkeys.hpp"

namespace quarn::input {

using HotkeyReply = ReplySender<Result<void, HotkeyError>>;

// Register (id, modifiers, vk), Unregister (id) or Stop; the first two
// carry the reply channel of their answer.
struct HotkeyRequest {
  enum class Kind : std::uint8_t { Register, Unregister, Stop };
  Kind kind = Kind::Stop;
  std::uint16_t id = 0;
  std::uint32_t modifiers = 0;
  std::uint32_t vk = 0;
  HotkeyReply reply;
};
using HotkeyStartReport = Result<std::shared_ptr<Waker>, OsError>;

// Opens the session, reports the start, serves requests on each wake-up and
// hands presses of ids 1 to 4 to the callback until Stop; then unregisters
// every id it still holds.
void hotkey_thread_run(HotkeyBackend& backend, HotkeyCallback callback,
                       Receiver<HotkeyRequest> requests, ReplySender<HotkeyStartReport> report);

}  // namespace quarn::input
