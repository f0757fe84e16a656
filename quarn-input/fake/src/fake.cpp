#include "quarn/input/fake.hpp"

namespace quarn::input::fake {

FakeInput FakeInput::create() {
  FakeInput input;
  input.clock = std::make_shared<ManualClock>();
  input.hook = std::make_shared<FakeInputHook>();
  input.hotkeys = std::make_shared<FakeHotkeys>();
  input.automation = std::make_shared<FakeAutomation>();
  input.windows = std::make_shared<FakeWindowSystem>();
  input.clipboard = std::make_shared<FakeClipboard>(input.clock);
  input.keyboard = std::make_shared<FakeKeyboard>(input.clock, input.clipboard);
  input.accessibility_setting = std::make_shared<FakeAccessibilitySetting>();
  return input;
}

InputBackends FakeInput::backends() const {
  return {hook, hotkeys, automation, windows, clipboard, keyboard, accessibility_setting};
}

}  // namespace quarn::input::fake
