#include "quarn/app/linux_platform.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "quarn/base/log.hpp"
#include "quarn/input/linux.hpp"
#include "quarn/media/linux/credentials.hpp"
#include "quarn/media/linux/desktop.hpp"
#include "quarn/media/linux/ocr.hpp"
#include "quarn/media/linux/screen.hpp"
#include "quarn/media/linux/speech.hpp"
#include "quarn/media/linux/spelling.hpp"
#include "quarn/media/linux/system.hpp"

namespace quarn::app {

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

PlatformBackends linux_platform_backends(const std::string& display) {
  PlatformBackends backends;
  backends.input = input::linux_backend::make_backends({.display = display});
  if (!session_bus_reachable()) {
    log::warn("text under the pointer unavailable: there is no session bus for AT-SPI");
    backends.input.automation = nullptr;  // the platform layer's "none" reader
    backends.input.accessibility_setting = nullptr;
  }
  if (auto screen = media::linux_::open_screen(display)) {
    backends.screen = std::move(*screen);
  } else {
    log::warn("screen capture unavailable: " + screen.error().display());
  }
  backends.recognizer = media::linux_::tesseract_recognizer();
  if (auto secrets = media::linux_::open_secret_store()) {
    backends.secrets = std::move(*secrets);
  } else {
    log::warn("the keyring is unavailable: " + secrets.error().display());
  }
  backends.spelling = media::linux_::hunspell_spelling();
  backends.speech = [] { return media::linux_::open_speech_engine(); };
  backends.desktop = media::linux_::xdg_desktop();
  backends.launcher = media::linux_::xdg_open_launcher();
  backends.system = media::linux_::system_info();
  return backends;
}

}  // namespace quarn::app
