#pragma once
// The lookup task: one panel lookup from its request to its answer, which
// comes from the memory cache or the history when they hold it, else
// streams from the provider and joins the cache.

#include <memory>

#include "engine_context.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/task.hpp"
#include "quarn/core/lookup_history.hpp"
#include "quarn/lookup/messages.hpp"

namespace quarn::lookup {

// Sends a stored answer as if it had streamed: a Field for every present
// word field in index order, then the whole translation in one
// TranslationDelta and a KeyTerm per key term.
void replay_answer(const core::LookupResult& answer, const Sender<LookupUpdate>& sender);

// The task of one panel lookup (started by `LookupEngine::start_lookup`).
Task<void> run_lookup(std::shared_ptr<EngineContext> engine, LookupRequest request,
                      AnswerLanguages languages, Sender<LookupUpdate> sender);

}  // namespace quarn::lookup
