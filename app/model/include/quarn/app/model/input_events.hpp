#pragma once
// Every global input the program reacts to, as one message on one unbounded
// channel: taps and holds of the trigger key, pointer activity and Escape
// while the pointer is watched, foreground changes (all from the input hook
// thread) and the four global shortcuts (from the hotkey thread). The one
// consumer is the input dispatcher (the probe mode reads it instead).
//
// Producers only send, never wait: a send never blocks, and once the
// receiver is gone it is dropped without an error. Each producer's events
// arrive in the order it sent them.

#include <cstdint>
#include <optional>
#include <utility>

#include "quarn/base/channel.hpp"
#include "quarn/input/gesture.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::app {

using input::HotkeyAction;

// The hook's kinds keep their numbers (input::HookEventKind); Hotkey is 8.
enum class InputEventKind : std::uint8_t {
  Tap = 0,
  Hold = 1,
  HoldReleased = 2,
  PointerMoved = 3,
  PointerDown = 4,
  Wheel = 5,
  Escape = 6,
  ForegroundChanged = 7,
  Hotkey = 8,
};

// A plain value, copied by the sender.
struct InputEvent {
  InputEventKind kind = InputEventKind::Tap;
  HotkeyAction action = HotkeyAction::Selection;  // Hotkey only
  double x = 0.0;                                 // the pointer, physical pixels
  double y = 0.0;
  std::uint64_t window = 0;  // ForegroundChanged: the new foreground window

  static InputEvent at(InputEventKind kind, double x, double y) { return {kind, {}, x, y, 0}; }
  static InputEvent tap(double x, double y) { return at(InputEventKind::Tap, x, y); }
  static InputEvent hotkey(HotkeyAction action) {
    return {InputEventKind::Hotkey, action, 0, 0, 0};
  }
  static InputEvent foreground(std::uint64_t window) {
    return {InputEventKind::ForegroundChanged, {}, 0, 0, window};
  }
  bool operator==(const InputEvent&) const = default;
};

using InputSender = Sender<InputEvent>;
using InputReceiver = Receiver<InputEvent>;

// A new unbounded input-event channel.
std::pair<InputSender, InputReceiver> input_event_channel();

// The hook thread's event sink: copies the kind and the position (or the
// window) and sends it; the hook's time stamp is not passed on. Never blocks.
void forward_hook_event(const InputSender& sender, const input::HookEvent& event);

// What the hotkey thread sends for a pressed shortcut.
void forward_hotkey(const InputSender& sender, HotkeyAction action);

// The next event in the order sent; none once every sender is gone and the
// queue is empty.
Task<std::optional<InputEvent>> next_input_event(InputReceiver& receiver);

}  // namespace quarn::app
