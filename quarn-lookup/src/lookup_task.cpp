#include "lookup_task.hpp"

#include "engine_context.hpp"

#include "quarn/base/utf8.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/segment.hpp"
#include "quarn/core/text.hpp"
#include "stream.hpp"

// GCC 12 pairs the aligned_alloc inside Asio's coroutine-frame allocator with
// the frame's sized operator delete when it inlines both into a large frame,
// and warns; Asio frees that memory with its matching aligned_delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace quarn::lookup {
namespace {

using core::LookupResult;

std::optional<std::string> non_empty(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

// The cleaned context sentence; none when absent or empty once cleaned.
std::optional<std::string> clean_context(const std::optional<std::string>& context) {
  if (!context) return std::nullopt;
  return non_empty(core::normalize_text(*context));
}

bool is_word_kind(core::LookupKind kind) {
  return kind == core::LookupKind::word || kind == core::LookupKind::phrase;
}

// The languages the user reads and is answered in, which detection leans
// towards on short texts.
std::vector<std::string> user_languages(const AnswerLanguages& languages) {
  return core::detection_languages(languages.reading_languages, languages.answer_language,
                                   languages.second_answer_language);
}

// The source language found without the spelling dictionaries.
std::string source_language_here(const LookupResult& question,
                                 const std::vector<std::string>& user) {
  std::optional<std::string> detected =
      is_word_kind(question.kind)
          ? core::detect_source_language(question.text, view_of(question.context_sentence), nullptr,
                                         user)
          : core::detect_language(question.text, user);
  return detected.value_or("en");
}

// A word's language asked of the spelling dictionaries too. They may block,
// so the detection runs on the blocking pool; should that job fail, the
// detection goes without them.
Task<std::string> source_language_with_dictionaries(
    std::shared_ptr<core::WordLanguages> dictionaries, Runtime& runtime, LookupResult question,
    std::vector<std::string> user) {
  auto detect = [dictionaries, text = question.text, context = question.context_sentence, user] {
    return core::detect_source_language(text, view_of(context), dictionaries.get(), user);
  };
  Result<std::optional<std::string>, JobError> detected =
      co_await runtime.run_blocking(std::move(detect));
  if (!detected) co_return source_language_here(question, user);
  co_return detected->value_or("en");
}

std::string target_language_of(const LookupRequest& request, const AnswerLanguages& languages,
                               const std::string& source_language) {
  if (request.target_language && !request.target_language->empty()) {
    return *request.target_language;
  }
  if (core::same_language(source_language, languages.answer_language)) {
    return languages.second_answer_language;
  }
  return languages.answer_language;
}

LookupUpdateSend send_on(const Sender<LookupUpdate>& sender) {
  return [sender](LookupUpdate update) { sender.send(std::move(update)); };
}

// Asks for a word answer; the entry is the answer once it has a meaning.
Task<Result<core::WordEntry, LookupError>> ask_word(const LookupProvider& provider,
                                                    WordRequest request,
                                                    Sender<LookupUpdate> sender) {
  core::WordEntry entry;
  entry.headword = request.text;
  WordStream stream;
  LookupUpdateSend send = send_on(sender);
  ProviderOperation operation =
      provider.lookup_word(request, word_stream_sink(stream, entry, send));
  Result<void, LookupError> outcome = co_await std::move(operation);
  if (!outcome) co_return fail(std::move(outcome.error()));
  send_field_updates(finish_word_answer(stream), entry, send);
  if (!entry.sense_in_context && !entry.general_meaning) {
    co_return fail(LookupError::empty_response());
  }
  co_return entry;
}

// Asks for a translation; the answer needs a translation that is not blank.
Task<Result<core::SentenceEntry, LookupError>> ask_translation(const LookupProvider& provider,
                                                               TranslateRequest request,
                                                               Sender<LookupUpdate> sender) {
  core::SentenceEntry entry;
  TranslationStream stream;
  LookupUpdateSend send = send_on(sender);
  ProviderOperation operation =
      provider.translate(request, translation_stream_sink(stream, entry, send));
  Result<void, LookupError> outcome = co_await std::move(operation);
  if (!outcome) co_return fail(std::move(outcome.error()));
  send_translation_pieces(finish_translation_stream(stream), entry, send);
  entry.translation = std::string(text::trim(entry.translation));
  if (entry.translation.empty()) co_return fail(LookupError::empty_response());
  co_return entry;
}

// Asks the provider by kind and completes `answer` (text, kind, languages and
// context already set) with the streamed entry, the provider and the time.
Task<Result<LookupResult, LookupError>> ask_provider(EngineContext& engine, LookupResult answer,
                                                     Sender<LookupUpdate> sender) {
  std::shared_ptr<const LookupProvider> provider = engine.provider();
  if (is_word_kind(answer.kind)) {
    Task<Result<core::WordEntry, LookupError>> asking =
        ask_word(*provider,
                 WordRequest{answer.text, answer.source_language, answer.target_language,
                             answer.context_sentence},
                 sender);
    Result<core::WordEntry, LookupError> word = co_await std::move(asking);
    if (!word) co_return fail(std::move(word.error()));
    answer.word = std::move(*word);
  } else {
    Task<Result<core::SentenceEntry, LookupError>> asking = ask_translation(
        *provider,
        TranslateRequest{answer.text, answer.source_language, answer.target_language, answer.kind},
        sender);
    Result<core::SentenceEntry, LookupError> sentence = co_await std::move(asking);
    if (!sentence) co_return fail(std::move(sentence.error()));
    answer.sentence = std::move(*sentence);
  }
  answer.provider = provider->name();
  answer.created_at = engine.runtime().clock().now_unix_millis();
  co_return answer;
}

// What is asked, as an answer without its entry or languages yet: the
// cleaned text, its kind and the cleaned context. None for an empty text.
std::optional<LookupResult> prepare_lookup(const LookupRequest& request) {
  std::string text = core::normalize_lookup_text(request.text);
  if (text.empty()) return std::nullopt;
  LookupResult question;
  question.kind = core::classify_text(text);
  question.context_sentence = clean_context(request.context_sentence);
  question.text = std::move(text);
  return question;
}

// The answer in the memory cache, else a usable one from the history, which
// then joins the memory cache.
Task<std::optional<LookupResult>> stored_answer(std::shared_ptr<EngineContext> engine,
                                                const std::string& key,
                                                const LookupResult& question) {
  std::optional<LookupResult> cached =
      engine->with_cache([&](AnswerCache& cache) { return cache.get(key); });
  if (cached) co_return cached;
  Task<std::optional<LookupResult>> reading =
      find_history_answer(engine, question.text, question.context_sentence,
                          question.source_language, question.target_language);
  std::optional<LookupResult> stored = co_await std::move(reading);
  if (stored) engine->with_cache([&](AnswerCache& cache) { cache.put(key, *stored); });
  co_return stored;
}

}  // namespace

void replay_answer(const LookupResult& answer, const Sender<LookupUpdate>& sender) {
  if (answer.word) {
    for (std::size_t index = 0; index < core::WordEntry::kFieldCount; ++index) {
      if (std::optional<std::string_view> value = answer.word->field(index)) {
        sender.send({LookupUpdate::Field{std::string(*value), index}});
      }
    }
  }
  if (answer.sentence) {
    sender.send({LookupUpdate::TranslationDelta{answer.sentence->translation}});
    for (const core::KeyTerm& term : answer.sentence->key_terms) {
      sender.send({LookupUpdate::KeyTerm{term.term, term.meaning}});
    }
  }
}

Task<void> run_lookup(std::shared_ptr<EngineContext> engine, LookupRequest request,
                      AnswerLanguages languages, Sender<LookupUpdate> sender) {
  std::optional<LookupResult> question = prepare_lookup(request);
  if (!question) co_return;
  std::vector<std::string> user = user_languages(languages);
  if (is_word_kind(question->kind) && engine->word_languages()) {
    Task<std::string> detecting = source_language_with_dictionaries(
        engine->word_languages(), engine->runtime(), *question, user);
    question->source_language = co_await std::move(detecting);
  } else {
    question->source_language = source_language_here(*question, user);
  }
  question->target_language = target_language_of(request, languages, question->source_language);
  sender.send({LookupUpdate::Started{question->source_language, question->target_language,
                                     question->kind}});
  const std::string key = answer_cache_key(question->text, view_of(question->context_sentence),
                                           question->source_language, question->target_language);
  Task<std::optional<LookupResult>> looking = stored_answer(engine, key, *question);
  std::optional<LookupResult> stored = co_await std::move(looking);
  if (stored) {
    replay_answer(*stored, sender);
    sender.send({LookupUpdate::Done{std::move(*stored)}});
    co_return;
  }

  sender.send({LookupUpdate::Requesting{}});
  Task<Result<LookupResult, LookupError>> asking =
      ask_provider(*engine, std::move(*question), sender);
  Result<LookupResult, LookupError> fresh = co_await std::move(asking);
  if (!fresh) {
    sender.send({LookupUpdate::Failed{std::move(fresh.error())}});
    co_return;
  }
  engine->with_cache([&](AnswerCache& cache) { cache.put(key, *fresh); });
  sender.send({LookupUpdate::Done{std::move(*fresh)}});
}

}  // namespace quarn::lookup
