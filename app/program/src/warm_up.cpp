#include "warm_up.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/flow/trigger/trigger_tasks.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/log.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/language.hpp"
#include "quarn/media/ocr.hpp"
#include "quarn/media/spelling.hpp"

namespace quarn::app {

std::vector<std::string> first_tap_languages(const CaptureRequest& request) {
  std::vector<std::string> languages;
  const auto add = [&](const std::string& tag) {
    if (std::find(languages.begin(), languages.end(), tag) == languages.end()) {
      languages.push_back(tag);
    }
  };
  if (auto first = first_recognition_language(request)) add(*first);
  for (const std::string& reading : request.reading_languages) {
    for (const std::string& tag : request.ocr_languages) {
      if (core::same_language(reading, tag)) {
        add(tag);
        break;
      }
    }
  }
  return languages;
}

void warm_first_tap(const std::shared_ptr<AppState>& state) {
  std::weak_ptr<AppState> weak = state;
  state->runtime->spawn_blocking([weak] {
    const auto alive = weak.lock();
    if (!alive) return;
    (void)core::detect_language("The identifier loads what it needs on its first question.");
    // The spelling dictionaries load on their first question, which the
    // first lookup of a word asks before its request goes out.
    if (alive->platform->spell) (void)alive->platform->spell->languages_for_word("warm");
    const CaptureRequest request = capture_request_for(*alive, current_settings(*alive));
    for (const std::string& language : first_tap_languages(request)) {
      if (auto prepared = media::prepare_engine(*alive->platform->ocr_engines, language);
          !prepared) {
        log::warn("recognition engine not prepared: " + prepared.error().display());
      }
    }
  });
}

}  // namespace quarn::app
