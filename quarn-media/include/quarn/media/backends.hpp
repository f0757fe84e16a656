#pragma once
// One implementation of every media and desktop service, as a backend (fake,
// linux or none) offers them: screen capture, text recognition, speech,
// spelling, the secret store, the desktop integration, the launcher, the
// system facts and the platform's words. The program picks one set at start; a service that cannot
// start says so when it is opened or used, and the program goes on without
// it.

#include <memory>

#include "quarn/media/capture.hpp"
#include "quarn/media/credentials.hpp"
#include "quarn/media/desktop.hpp"
#include "quarn/media/ocr.hpp"
#include "quarn/media/speech.hpp"
#include "quarn/media/spelling.hpp"
#include "quarn/media/system.hpp"
#include "quarn/media/words.hpp"

namespace quarn::media {

struct MediaBackends {
  std::shared_ptr<Screen> screen;
  std::shared_ptr<TextRecognizer> recognizer;
  std::shared_ptr<SpeechBackend> speech;
  std::shared_ptr<SpellingBackend> spelling;
  std::shared_ptr<SecretStore> secrets;
  std::shared_ptr<DesktopIntegration> desktop;
  std::shared_ptr<UrlLauncher> launcher;
  std::shared_ptr<SystemInfo> system;
  PlatformWords words;  // the platform's words in the pages' texts
};

}  // namespace quarn::media
