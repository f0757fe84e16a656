#include "quarn/app/model/input_events.hpp"

namespace quarn::app {

std::pair<InputSender, InputReceiver> input_event_channel() {
  return channel<InputEvent>();
}

void forward_hook_event(const InputSender& sender, const input::HookEvent& event) {
  InputEvent message;
  message.kind = static_cast<InputEventKind>(event.kind);
  message.x = event.position.x;
  message.y = event.position.y;
  message.window = event.window;
  sender.send(message);
}

void forward_hotkey(const InputSender& sender, HotkeyAction action) {
  sender.send(InputEvent::hotkey(action));
}

Task<std::optional<InputEvent>> next_input_event(InputReceiver& receiver) {
  return receiver.recv();
}

}  // namespace quarn::app
