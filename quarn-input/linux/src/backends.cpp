#include "a11y_status.hpp"
#include "atspi_automation.hpp"
#include "quarn/base/log.hpp"
#include "quarn/input/linux.hpp"
#include "quarn/input/none.hpp"
#include "x11.hpp"
#include "x11_clipboard.hpp"
#include "x11_hook.hpp"
#include "x11_hotkeys.hpp"
#include "x11_windows.hpp"

namespace quarn::input::linux_backend {

InputBackends make_backends(const LinuxOptions& options) {
  const std::string display = display_name(options.display);
  std::shared_ptr<WindowSystem> windows;
  if (auto connection = XConnection::open(display)) {
    windows = make_x11_windows(std::move(*connection));
  } else {
    log::warn("window facts and the clipboard copy unavailable: " + connection.error().display());
    windows = none::make_backends().windows;
  }
  return {make_x11_hook(display),         make_x11_hotkeys(display),
          make_atspi_automation(windows), windows,
          make_x11_clipboard(display),    make_x11_keyboard(display),
          make_a11y_status_setting()};
}

}  // namespace quarn::input::linux_backend
