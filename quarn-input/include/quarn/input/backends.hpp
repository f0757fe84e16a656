#pragma once
// One implementation of every input facility, as a backend (fake, linux or
// none) offers them. The program picks one set at start; a facility that
// cannot start reports it when it is opened, and the program goes on
// without it.

#include <memory>

#include "quarn/input/automation.hpp"
#include "quarn/input/clipboard.hpp"
#include "quarn/input/desktop_accessibility.hpp"
#include "quarn/input/hook.hpp"
#include "quarn/input/hotkeys.hpp"
#include "quarn/input/window.hpp"

namespace quarn::input {

struct InputBackends {
  std::shared_ptr<InputHookBackend> hook;
  std::shared_ptr<HotkeyBackend> hotkeys;
  std::shared_ptr<AutomationBackend> automation;
  std::shared_ptr<WindowSystem> windows;
  std::shared_ptr<ClipboardBackend> clipboard;
  std::shared_ptr<KeyboardInjector> keyboard;
  std::shared_ptr<AccessibilitySetting> accessibility_setting;
};

}  // namespace quarn::input
