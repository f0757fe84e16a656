#pragma once
// Every fake input facility, wired together: one manual clock, the scripted
// hook, hotkeys, accessibility tree, desktop, clipboard and keyboard.
//
//   auto input = fake::FakeInput::create();
//   auto backends = input.backends();   // hand these to the code under test
//   input.hook->tap(vk::kLControl);     // script what the user does

#include <memory>

#include "quarn/input/backends.hpp"
#include "quarn/input/fake/accessibility_setting.hpp"
#include "quarn/input/fake/automation.hpp"
#include "quarn/input/fake/clipboard.hpp"
#include "quarn/input/fake/clock.hpp"
#include "quarn/input/fake/hook.hpp"
#include "quarn/input/fake/hotkeys.hpp"
#include "quarn/input/fake/uia_client.hpp"
#include "quarn/input/fake/windows.hpp"

namespace quarn::input::fake {

struct FakeInput {
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<FakeInputHook> hook;
  std::shared_ptr<FakeHotkeys> hotkeys;
  std::shared_ptr<FakeAutomation> automation;
  std::shared_ptr<FakeWindowSystem> windows;
  std::shared_ptr<FakeClipboard> clipboard;
  std::shared_ptr<FakeKeyboard> keyboard;
  std::shared_ptr<FakeAccessibilitySetting> accessibility_setting;

  static FakeInput create();
  InputBackends backends() const;
};

}  // namespace quarn::input::fake
