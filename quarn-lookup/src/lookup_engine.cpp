#include "quarn/lookup/lookup_engine.hpp"

#include "engine_context.hpp"
#include "explain.hpp"
#include "lookup_task.hpp"
#include "page.hpp"

namespace quarn::lookup {
namespace {

template <typename Update>
UpdateStream<Update> start_task(Runtime& runtime, auto make_task) {
  auto [sender, receiver] = channel<Update>();
  TaskHandle handle = runtime.spawn(make_task(std::move(sender)));
  return {std::move(receiver), std::move(handle)};
}

}  // namespace

LookupEngine::LookupEngine(std::shared_ptr<EngineContext> context) : context_(std::move(context)) {}

LookupEngine::~LookupEngine() = default;

std::shared_ptr<LookupEngine> LookupEngine::create(
    Runtime& runtime, std::shared_ptr<const LookupProvider> provider,
    std::shared_ptr<core::LookupHistory> history,
    std::shared_ptr<core::WordLanguages> word_languages) {
  return std::shared_ptr<LookupEngine>(new LookupEngine(std::make_shared<EngineContext>(
      runtime, std::move(provider), std::move(history), std::move(word_languages))));
}

UpdateStream<LookupUpdate> LookupEngine::start_lookup(LookupRequest request,
                                                      AnswerLanguages languages) {
  return start_task<LookupUpdate>(context_->runtime(), [&](Sender<LookupUpdate> sender) {
    return run_lookup(context_, std::move(request), std::move(languages), std::move(sender));
  });
}

UpdateStream<ExplainUpdate> LookupEngine::start_explanation(ExplainRequest request) {
  return start_task<ExplainUpdate>(context_->runtime(), [&](Sender<ExplainUpdate> sender) {
    return run_explanation(context_, std::move(request), std::move(sender));
  });
}

UpdateStream<PageUpdate> LookupEngine::start_page_translation(std::vector<std::string> blocks,
                                                              AnswerLanguages languages) {
  return start_task<PageUpdate>(context_->runtime(), [&](Sender<PageUpdate> sender) {
    return run_page_translation(context_, std::move(blocks), std::move(languages),
                                std::move(sender));
  });
}

void LookupEngine::clear_cache() {
  context_->with_cache([](AnswerCache& cache) { cache.clear(); });
}

}  // namespace quarn::lookup
