#pragma once
// The lookup engine: the one object through which the program asks for
// answers. It holds the chosen provider, the answer cache and the handles of
// the stored history and the spelling dictionaries, and turns each request
// into a task that streams typed updates on its own channel.
//
// Each `start_` call spawns a task on the engine's runtime and returns at once
// with the receiving end and the task's handle. Aborting the handle stops the
// task at its next suspension point; it then sends nothing more and stores
// nothing. Dropping the handle does not cancel. A task never watches its
// receiver: once the receiver is gone its messages are dropped and it runs on
// to its end (a lookup still caches its answer). The channel closes after the
// task's last message.

#include <memory>
#include <string>
#include <vector>

#include "quarn/base/channel.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/core/word_languages.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::lookup {

// What a `start_` call hands back.
template <typename Update>
struct UpdateStream {
  Receiver<Update> updates;
  TaskHandle handle;
};

// What the engine's tasks share (the provider, the answer cache, the history
// and the dictionaries); private to this component.
class EngineContext;

// Every member is safe to call from any thread.
class LookupEngine {
 public:
  // The one way to build an engine: the provider comes from `make_provider`
  // (backend.hpp) or, in tests, from anywhere; the history and the
  // dictionaries may be absent. The cache starts empty. Tasks run on
  // `runtime`, which must outlive the engine and every task it started.
  static std::shared_ptr<LookupEngine> create(Runtime& runtime,
                                              std::shared_ptr<const LookupProvider> provider,
                                              std::shared_ptr<core::LookupHistory> history,
                                              std::shared_ptr<core::WordLanguages> word_languages);
  ~LookupEngine();
  LookupEngine(const LookupEngine&) = delete;
  LookupEngine& operator=(const LookupEngine&) = delete;

  // Streams `LookupUpdate`s of one panel lookup.
  UpdateStream<LookupUpdate> start_lookup(LookupRequest request, AnswerLanguages languages);
  // Streams `ExplainUpdate`s of one explanation or follow-up question.
  UpdateStream<ExplainUpdate> start_explanation(ExplainRequest request);
  // Streams `PageUpdate`s of one screen-area translation.
  UpdateStream<PageUpdate> start_page_translation(std::vector<std::string> blocks,
                                                  AnswerLanguages languages);

  // Empties the answer cache (entries and recency order).
  void clear_cache();

 private:
  explicit LookupEngine(std::shared_ptr<EngineContext> context);

  std::shared_ptr<EngineContext> context_;
};

}  // namespace quarn::lookup
