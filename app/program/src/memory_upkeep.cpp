#include "memory_upkeep.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "quarn/app/flow/trigger/trigger_tasks.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/model/state.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/media/ocr.hpp"
#include "warm_up.hpp"

namespace quarn::app {

void limit_heap_arenas() {
#if defined(__GLIBC__)
  // glibc gives each thread that allocates a heap of its own, up to eight
  // per core: after a day some forty of them each held the leftovers of
  // the reads that passed through it. Two heaps serve a program whose
  // threads mostly wait.
  mallopt(M_ARENA_MAX, 2);
#endif
}

std::size_t give_back_memory(AppState& state) {
  std::size_t released = 0;
  if (state.platform && state.platform->ocr_engines) {
    // The engines the first tap reads with stay, as start-up prepared them,
    // for the current settings: releasing the one used least lately left a
    // tap after an idle hour making its engine again.
    const auto keep = first_tap_languages(capture_request_for(state, current_settings(state)));
    released = state.platform->ocr_engines->release_unused(kEngineIdleLimit, keep);
  }
#if defined(__GLIBC__)
  // glibc keeps freed memory in its heaps: after a day of reads they held
  // some 20 MB free, returned only by a trim.
  malloc_trim(0);
#endif
  if (released > 0) log::info("released unused recognition engines", {{"count", released}});
  return released;
}

void start_memory_upkeep(const std::shared_ptr<AppState>& state) {
  Runtime* runtime = state->runtime;
  std::weak_ptr<AppState> weak = state;
  runtime->spawn([runtime, weak]() -> Task<void> {
    for (;;) {
      co_await runtime->clock().sleep(kUpkeepInterval);
      const auto alive = weak.lock();
      if (!alive) co_return;
      // The trim runs as a blocking job, off the workers. The job is named
      // before the co_await: GCC 12 destroys a lambda temporary of a co_await
      // expression twice, which released the state once more each round.
      auto trim = [alive] { return give_back_memory(*alive); };
      (void)co_await runtime->run_blocking(std::move(trim));
    }
  });
}

}  // namespace quarn::app
