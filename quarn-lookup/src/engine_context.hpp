#pragma once
// What the engine's three kinds of task share: the provider, the answer
// cache, the history and the dictionaries. Private to this component: the
// tasks reach them through this context, never through the public engine.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "cache.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/core/word_languages.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::lookup {

// Shared by the engine and each task it starts, which keep it alive; safe
// from any thread.
class EngineContext {
 public:
  EngineContext(Runtime& runtime, std::shared_ptr<const LookupProvider> provider,
                std::shared_ptr<core::LookupHistory> history,
                std::shared_ptr<core::WordLanguages> word_languages)
      : runtime_(runtime),
        provider_(std::move(provider)),
        history_(std::move(history)),
        word_languages_(std::move(word_languages)) {}

  Runtime& runtime() const { return runtime_; }

  // A reference to the provider; the read lock is held only to take it.
  std::shared_ptr<const LookupProvider> provider() const {
    std::shared_lock lock(provider_lock_);
    return provider_;
  }

  // Runs `work(cache)` with the cache mutex held; never across a wait.
  template <typename Work>
  auto with_cache(Work&& work) {
    std::lock_guard lock(cache_mutex_);
    return std::forward<Work>(work)(cache_);
  }

  // Absent when the engine was built without them.
  const std::shared_ptr<core::LookupHistory>& history() const { return history_; }
  const std::shared_ptr<core::WordLanguages>& word_languages() const { return word_languages_; }

 private:
  Runtime& runtime_;
  mutable std::shared_mutex provider_lock_;
  std::shared_ptr<const LookupProvider> provider_;
  std::mutex cache_mutex_;
  AnswerCache cache_;
  std::shared_ptr<core::LookupHistory> history_;
  std::shared_ptr<core::WordLanguages> word_languages_;
};

// The text of an optional text, as the cache key and the history take it.
inline std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

// A usable stored answer from the history, read on the blocking pool at the
// runtime clock's time; none without a history, when the read fails or gives
// nothing usable. An abort while waiting leaves the read to finish and drops
// its result.
Task<std::optional<core::LookupResult>> find_history_answer(std::shared_ptr<EngineContext> engine,
                                                            std::string text,
                                                            std::optional<std::string> context,
                                                            std::string source_language,
                                                            std::string target_language);

}  // namespace quarn::lookup
