#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "a11y_status.hpp"
#include "atspi_automation.hpp"
#include "quarn/base/log.hpp"
#include "quarn/input/linux.hpp"
#include "quarn/input/none.hpp"
#include "x11.hpp"
#include "x11_clipboard.hpp"
#include "x11_hook.hpp"
#include "x11_hotkeys.hpp"
#include "x11_keyboard.hpp"
#include "x11_windows.hpp"

namespace quarn::input::linux_backend {
namespace {

// AT-SPI lives on the session bus, and its library ends the process when
// there is none: without one the accessibility reader is not opened at all.
bool session_bus_reachable() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code error;
  return runtime && *runtime &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", error);
}

}  // namespace

InputBackends make_backends(const LinuxOptions& options) {
  const std::string display = display_name(options.display);
  const InputBackends none = none::make_backends();
  std::shared_ptr<WindowSystem> windows;
  if (auto connection = XConnection::open(display)) {
    windows = make_x11_windows(std::move(*connection));
  } else {
    log::warn("window facts and the clipboard copy unavailable: " + connection.error().display());
    windows = none.windows;
  }
  std::shared_ptr<AutomationBackend> automation = none.automation;
  std::shared_ptr<AccessibilitySetting> accessibility_setting = none.accessibility_setting;
  if (session_bus_reachable()) {
    automation = make_atspi_automation(windows);
    accessibility_setting = make_a11y_status_setting();
  } else {
    log::warn("text under the pointer unavailable: there is no session bus for AT-SPI");
  }
  return {make_x11_hook(display),      make_x11_hotkeys(display),  automation,           windows,
          make_x11_clipboard(display), make_x11_keyboard(display), accessibility_setting};
}

}  // namespace quarn::input::linux_backend
