#include "engine_context.hpp"

#include <utility>

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {

Task<std::optional<core::LookupResult>> find_history_answer(std::shared_ptr<EngineContext> engine,
                                                            std::string text,
                                                            std::optional<std::string> context,
                                                            std::string source_language,
                                                            std::string target_language) {
  std::shared_ptr<core::LookupHistory> history = engine->history();
  if (!history) co_return std::nullopt;
  Runtime& runtime = engine->runtime();
  auto read = [history, text = std::move(text), context = std::move(context),
               source_language = std::move(source_language),
               target_language = std::move(target_language),
               now = runtime.clock().now_unix_millis()] {
    return history->recent_answer(text, view_of(context), source_language, target_language, now);
  };
  Task<Result<std::optional<core::LookupResult>, JobError>> reading =
      runtime.run_blocking(std::move(read));
  Result<std::optional<core::LookupResult>, JobError> found = co_await std::move(reading);
  if (!found || !*found || !core::is_usable_answer(**found)) co_return std::nullopt;
  co_return std::move(**found);
}

}  // namespace quarn::lookup
