#pragma once
// The lookup engine: the one object through which the program asks for
// answers. It owns the HTTP client, the chosen provider, the answer cache and
// the handles of the stored history and the spelling dictionaries, and turns
// each request into a task that streams typed updates on its own channel.
//
// Each `start_` call spawns a task on the engine's runtime and returns at once
// with the receiving end and the task's handle. Aborting the handle stops the
// task at its next suspension point; it then sends nothing more and stores
// nothing. Dropping the handle does not cancel. A task never watches its
// receiver: once the receiver is gone its messages are dropped and it runs on
// to its end (a lookup still caches its answer). The channel closes after the
// task's last message.

#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quarn/base/channel.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/core/word_languages.hpp"
#include "quarn/lookup/backend.hpp"
#include "quarn/lookup/cache.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/lookup/provider.hpp"
#include "quarn/net/http.hpp"

namespace quarn::lookup {

// What a `start_` call hands back.
template <typename Update>
struct UpdateStream {
  Receiver<Update> updates;
  TaskHandle handle;
};

class LookupEngine : public std::enable_shared_from_this<LookupEngine> {
 public:
  // Builds the HTTP client (connect time-out 10 s) and then the engine as
  // `with_client` does. Tasks run on `runtime`, which must outlive the engine.
  static std::shared_ptr<LookupEngine> create(Runtime& runtime, BackendConfig config,
                                              std::shared_ptr<core::LookupHistory> history,
                                              std::shared_ptr<core::WordLanguages> word_languages);
  // The provider comes from the configuration; the cache starts empty.
  static std::shared_ptr<LookupEngine> with_client(
      Runtime& runtime, BackendConfig config, std::shared_ptr<core::LookupHistory> history,
      std::shared_ptr<core::WordLanguages> word_languages,
      std::shared_ptr<const net::HttpClient> client);
  // An engine over a provider built elsewhere (tests, benchmarks).
  static std::shared_ptr<LookupEngine> with_provider(
      Runtime& runtime, std::shared_ptr<const LookupProvider> provider,
      std::shared_ptr<core::LookupHistory> history,
      std::shared_ptr<core::WordLanguages> word_languages);

  // Streams `LookupUpdate`s of one panel lookup.
  UpdateStream<LookupUpdate> start_lookup(LookupRequest request, AnswerLanguages languages);
  // Streams `ExplainUpdate`s of one explanation or follow-up question.
  UpdateStream<ExplainUpdate> start_explanation(ExplainRequest request);
  // Streams `PageUpdate`s of one screen-area translation.
  UpdateStream<PageUpdate> start_page_translation(std::vector<std::string> blocks,
                                                  AnswerLanguages languages);

  // Empties the answer cache (entries and recency order).
  void clear_cache();

  // Runs `work(cache)` with the cache mutex held; never across a wait.
  template <typename Work>
  auto with_cache(Work&& work) {
    std::lock_guard lock(cache_mutex_);
    return std::forward<Work>(work)(cache_);
  }

  // A reference to the provider; the read lock is held only to take it.
  std::shared_ptr<const LookupProvider> provider() const;
  const std::shared_ptr<core::LookupHistory>& history() const { return history_; }
  const std::shared_ptr<core::WordLanguages>& word_languages() const { return word_languages_; }
  Runtime& runtime() const { return *runtime_; }

  LookupEngine(Runtime& runtime, std::shared_ptr<const LookupProvider> provider,
               std::shared_ptr<core::LookupHistory> history,
               std::shared_ptr<core::WordLanguages> word_languages,
               std::shared_ptr<const net::HttpClient> client);

 private:
  Runtime* runtime_;
  std::shared_ptr<const net::HttpClient> client_;
  mutable std::shared_mutex provider_lock_;
  std::shared_ptr<const LookupProvider> provider_;
  std::mutex cache_mutex_;
  AnswerCache cache_;
  std::shared_ptr<core::LookupHistory> history_;
  std::shared_ptr<core::WordLanguages> word_languages_;
};

// A usable stored answer from the engine's history, read on the blocking
// pool; none without a history, when the read fails or gives nothing usable.
// An abort while waiting leaves the read to finish and drops its result. The
// engine must outlive the await.
Task<std::optional<core::LookupResult>> find_history_answer(const LookupEngine& engine,
                                                            std::string text,
                                                            std::optional<std::string> context,
                                                            std::string source_language,
                                                            std::string target_language);

// Sends a stored answer as if it had streamed: a Field for every present
// word field in index order, then the whole translation in one
// TranslationDelta and a KeyTerm per key term.
void replay_answer(const core::LookupResult& answer, const Sender<LookupUpdate>& sender);

// The task of one panel lookup (started by `start_lookup`).
Task<void> run_lookup(std::shared_ptr<LookupEngine> engine, LookupRequest request,
                      AnswerLanguages languages, Sender<LookupUpdate> sender);

}  // namespace quarn::lookup
