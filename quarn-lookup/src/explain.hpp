#pragma once
// The explanation task: explains a finished lookup in more depth, or answers
// a follow-up question, from the explanation cached with the lookup's answer
// when allowed, else from the provider, whose pieces stream as they arrive.
// A fresh explanation of the lookup itself is written back into the cached
// answer so that opening the drawer again costs nothing.

#include <memory>
#include <string>

#include "engine_context.hpp"
#include "quarn/base/channel.hpp"
#include "quarn/base/task.hpp"
#include "quarn/lookup/messages.hpp"
#include "quarn/lookup/provider.hpp"

namespace quarn::lookup {

// Appends every Delta's piece to `answer` and sends it on; sends every
// Conversation id on. No filtering: an empty piece is sent too. The answer
// text must outlive the provider's operation.
StreamSink explain_stream_sink(std::string& answer, Sender<ExplainUpdate> sender);

// The task of one explanation (started by `LookupEngine::start_explanation`).
Task<void> run_explanation(std::shared_ptr<EngineContext> engine, ExplainRequest request,
                           Sender<ExplainUpdate> sender);

}  // namespace quarn::lookup
