#pragma once
// Facilities that report themselves unavailable, for a system without them:
// the program logs that and goes on without the facility.

#include <memory>

#include "quarn/media/capture.hpp"
#include "quarn/media/credentials.hpp"
#include "quarn/media/ocr.hpp"
#include "quarn/media/registry.hpp"
#include "quarn/media/speech.hpp"
#include "quarn/media/spelling.hpp"
#include "quarn/media/system.hpp"

namespace quarn::media::none {

// Every capture fails with an `Os` error saying capture is not available.
std::shared_ptr<Screen> screen();
// No recognition language is installed.
std::shared_ptr<TextRecognizer> recognizer();
// Nothing is stored: reads find nothing, writes are refused. Nothing is ever
// kept anywhere, in memory or on disk.
std::shared_ptr<SecretStore> secret_store();
// The spell-check thread ends at once; every word gets no hint.
SpellingPlatformMaker spelling();
// Always fails: the program runs without speech.
Result<std::unique_ptr<SpeechEngine>, OsError> speech_engine();
// Nothing can be registered; preferences read as their defaults.
std::shared_ptr<DesktopIntegration> desktop();
// Nothing can be opened.
std::shared_ptr<UrlLauncher> launcher();
// No display languages and no compute devices.
std::shared_ptr<SystemInfo> system_info();

}  // namespace quarn::media::none
