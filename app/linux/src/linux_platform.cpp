#include "quarn/app/linux_platform.hpp"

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

PlatformBackends linux_platform_backends(const std::string& display) {
  PlatformBackends backends;
  backends.input = input::linux_backend::make_backends({.display = display});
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
