#include "warm_up.hpp"

#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/flow/trigger/trigger_tasks.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/log.hpp"
#include "quarn/core/detect.hpp"

namespace quarn::app {

void warm_first_tap(const std::shared_ptr<AppState>& state) {
  std::weak_ptr<AppState> weak = state;
  state->runtime->spawn_blocking([weak] {
    const auto alive = weak.lock();
    if (!alive) return;
    (void)core::detect_language("The identifier loads what it needs on its first question.");
    const CaptureRequest request = capture_request_for(*alive, current_settings(*alive));
    const auto language = first_recognition_language(request);
    if (!language) return;
    if (auto engine = alive->platform->ocr_engines->engine_for(*language); !engine) {
      log::warn("recognition engine not prepared: " + engine.error().display());
    }
  });
}

}  // namespace quarn::app
