#include "explain.hpp"

#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::lookup {
namespace {

// The request as it is sent: text and context cleaned as the lookup cleans them (an empty context
// is absent), a blank question absent; everything else unchanged.
ExplainRequest cleaned_request(ExplainRequest request) {
  request.text = core::normalize_lookup_text(request.text);
  if (request.context) {
    request.context = core::normalize_text(*request.context);
    if (request.context->empty()) request.context.reset();
  }
  if (request.question && text::is_blank(*request.question)) request.question.reset();
  return request;
}

// Attaches the explanation to the cached answer, when it is still cached.
void attach_explanation(EngineContext& engine, const std::string& key,
                        const std::string& explanation) {
  engine.with_cache([&](AnswerCache& cache) {
    if (std::optional<core::LookupResult> entry = cache.get(key)) {
      entry->explanation = explanation;
      cache.put(key, std::move(*entry));
    }
  });
}

void send_failure(const Sender<ExplainUpdate>& sender, const LookupError& error) {
  ExplainUpdate update{ExplainUpdate::Failed{error}};
  sender.send(std::move(update));
}

}  // namespace

StreamSink explain_stream_sink(std::string& answer, Sender<ExplainUpdate> sender) {
  return [&answer, sender = std::move(sender)](StreamEvent event) {
    if (auto* delta = std::get_if<StreamEvent::Delta>(&event.value)) {
      answer.append(delta->text);
      sender.send({ExplainUpdate::Delta{std::move(delta->text)}});
    } else {
      auto& conversation = std::get<StreamEvent::Conversation>(event.value);
      sender.send({ExplainUpdate::Conversation{std::move(conversation.id)}});
    }
  };
}

Task<void> run_explanation(std::shared_ptr<EngineContext> engine, ExplainRequest original,
                           Sender<ExplainUpdate> sender) {
  const ExplainRequest request = cleaned_request(std::move(original));
  const std::string key = answer_cache_key(request.text, view_of(request.context),
                                           request.source_language, request.target_language);
  const bool no_question = !request.question;

  if (no_question && !request.regenerate) {
    std::optional<core::LookupResult> cached =
        engine->with_cache([&](AnswerCache& cache) { return cache.get(key); });
    if (cached && cached->explanation) {
      sender.send({ExplainUpdate::Done{std::move(*cached->explanation)}});
      co_return;
    }
    Task<std::optional<core::LookupResult>> reading = find_history_answer(
        engine, request.text, request.context, request.source_language, request.target_language);
    std::optional<core::LookupResult> stored = co_await std::move(reading);
    if (stored && stored->explanation) {
      std::string explanation = *stored->explanation;
      engine->with_cache([&](AnswerCache& cache) { cache.put(key, std::move(*stored)); });
      sender.send({ExplainUpdate::Done{std::move(explanation)}});
      co_return;
    }
  }

  sender.send({ExplainUpdate::Requesting{}});
  std::string answer;
  std::shared_ptr<const LookupProvider> provider = engine->provider();
  ProviderOperation operation = provider->explain(request, explain_stream_sink(answer, sender));
  Result<void, LookupError> outcome = co_await std::move(operation);
  provider.reset();
  if (!outcome) {
    send_failure(sender, outcome.error());
    co_return;
  }
  std::string explanation(text::trim(answer));
  if (explanation.empty()) {
    send_failure(sender, LookupError::empty_response());
    co_return;
  }
  if (no_question) attach_explanation(*engine, key, explanation);
  sender.send({ExplainUpdate::Done{std::move(explanation)}});
}

}  // namespace quarn::lookup
