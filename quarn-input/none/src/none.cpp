#include "quarn/input/none.hpp"

namespace quarn::input::none {
namespace {

OsError unavailable(std::string_view what) {
  return OsError(os_codes::kNotImplemented,
                 std::string(what) + " are not available on this platform");
}

class NoHook final : public InputHookBackend {
 public:
  Result<std::unique_ptr<HookSession>, OsError> open() override {
    return fail(unavailable("low-level input hooks"));
  }
};

class NoHotkeys final : public HotkeyBackend {
 public:
  Result<std::unique_ptr<HotkeySession>, OsError> open() override {
    return fail(unavailable("global hotkeys"));
  }
};

class NoAutomation final : public AutomationBackend {
 public:
  Result<std::unique_ptr<Automation>, OsError> open() override {
    return fail(unavailable("accessibility readers"));
  }
};

class NoClipboard final : public ClipboardBackend {
 public:
  Result<std::unique_ptr<ClipboardSession>, OsError> open_session() override {
    return fail(unavailable("clipboard copies"));
  }
};

class NoAccessibilitySetting final : public AccessibilitySetting {
 public:
  Result<AccessibilityFlags, OsError> read() override {
    return fail(unavailable("desktop accessibility settings"));
  }
  Result<void, OsError> write(const AccessibilityFlags&) override {
    return fail(unavailable("desktop accessibility settings"));
  }
};

class NoKeyboard final : public KeyboardInjector {
 public:
  bool is_key_down(std::uint32_t) override { return false; }
  std::size_t send(std::span<const KeyInput>) override { return 0; }
};

class NoWindows final : public WindowSystem {
 public:
  std::optional<Point> cursor_position() override { return std::nullopt; }
  WindowId foreground_window() override { return 0; }
  WindowId top_level_window_at(IntPoint) override { return 0; }
  std::optional<IntRect> visible_frame(WindowId) override { return std::nullopt; }
  std::optional<IntRect> window_rect(WindowId) override { return std::nullopt; }
  bool is_desktop_window(WindowId) override { return false; }
  std::uint32_t window_process_id(WindowId) override { return 0; }
  std::optional<std::string> window_title(WindowId) override { return std::nullopt; }
  std::vector<WindowId> child_windows(WindowId) override { return {}; }
  std::optional<std::string> process_image_path(std::uint32_t) override { return std::nullopt; }
  std::optional<std::string> product_name(const std::string&, WindowId) override {
    return std::nullopt;
  }
  MonitorId monitor_at(IntPoint) override { return 0; }
  MonitorId monitor_of_window(WindowId) override { return 0; }
  std::optional<MonitorFacts> monitor_facts(MonitorId) override { return std::nullopt; }
  std::optional<std::uint32_t> user_notification_state() override { return std::nullopt; }
  // Nothing could be painted under a window anyway: there is no screen to capture.
  bool compositing() override { return true; }
};

}  // namespace

InputBackends make_backends() {
  return {std::make_shared<NoHook>(),
          std::make_shared<NoHotkeys>(),
          std::make_shared<NoAutomation>(),
          std::make_shared<NoWindows>(),
          std::make_shared<NoClipboard>(),
          std::make_shared<NoKeyboard>(),
          std::make_shared<NoAccessibilitySetting>()};
}

}  // namespace quarn::input::none
