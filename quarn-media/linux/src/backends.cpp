#include "quarn/media/linux/backends.hpp"

#include "desktop.hpp"
#include "ocr.hpp"
#include "quarn/base/log.hpp"
#include "quarn/media/linux/credentials.hpp"
#include "quarn/media/none/none.hpp"
#include "screen.hpp"
#include "speech.hpp"
#include "spelling.hpp"
#include "system.hpp"

namespace quarn::media::linux_ {
namespace {

// espeak-ng on the system's sound output, opened when the program asks.
class EspeakSpeech final : public SpeechBackend {
 public:
  Result<std::unique_ptr<SpeechEngine>, OsError> open() override { return open_speech_engine(); }
};

}  // namespace

// Sessions are logged into and packages install the recognition data; the
// system is named as such.
PlatformWords platform_words() {
  return {.product = "Quarn for Linux"};
}

MediaBackends make_backends(const LinuxOptions& options) {
  const MediaBackends none = none::make_backends();
  MediaBackends backends;
  if (auto screen = open_screen(options.display)) {
    backends.screen = std::move(*screen);
  } else {
    log::warn("screen capture unavailable: " + screen.error().display());
    backends.screen = none.screen;
  }
  backends.recognizer = tesseract_recognizer();
  if (options.recognition_hold.count() > 0) {
    log::info("recognitions are held",
              {{"ms", static_cast<std::int64_t>(options.recognition_hold.count())}});
    backends.recognizer = held_recognizer(std::move(backends.recognizer), options.recognition_hold);
  }
  if (auto secrets = open_secret_store()) {
    backends.secrets = std::move(*secrets);
  } else {
    log::warn("the keyring is unavailable: " + secrets.error().display());
    backends.secrets = none.secrets;
  }
  backends.spelling = hunspell_spelling();
  backends.speech = std::make_shared<EspeakSpeech>();
  backends.desktop = xdg_desktop();
  backends.launcher = xdg_open_launcher();
  backends.system = system_info();
  backends.words = platform_words();
  return backends;
}

}  // namespace quarn::media::linux_
