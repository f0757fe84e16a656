#include "quarn/core/panel_state.hpp"

#include <utility>
#include <variant>

#include "quarn/base/utf8.hpp"
#include "quarn/core/detect.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/segment.hpp"
#include "quarn/core/text.hpp"

namespace quarn::core {
namespace {

template <typename... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

std::optional<std::string> normalized_context(std::optional<std::string_view> context) {
  if (!context) return std::nullopt;
  std::string normalized = normalize_text(*context);
  if (normalized.empty()) return std::nullopt;
  return normalized;
}

WordEntry entry_for(const std::string& text) {
  return WordEntry{.headword = text};
}

}  // namespace

void ExplainThread::ask(std::string new_question) {
  turns.push_back(ExplainTurn{std::move(question), std::move(answer)});
  answer.clear();
  question = std::move(new_question);
  streaming = true;
  error.reset();
}

bool ExplainThread::can_ask() const {
  return !streaming && !error && !text::is_blank(answer);
}

std::string ExplainThread::plain_text() const {
  std::string out;
  auto append_exchange = [&out](const std::optional<std::string>& asked, std::string_view reply) {
    std::string_view trimmed = text::trim(reply);
    if (trimmed.empty()) return;
    if (!out.empty()) out += "\n\n";
    if (asked) {
      out += *asked;
      out += "\n\n";
    }
    out += trimmed;
  };
  for (const ExplainTurn& turn : turns) append_exchange(turn.question, turn.answer);
  append_exchange(question, answer);
  return out;
}

void ExplainThread::reset() {
  turns.clear();
  question.reset();
  conversation_id.reset();
  answer.clear();
  error.reset();
}

void ExplainThread::apply_update(const ExplainUpdate& update) {
  std::visit(Overloaded{
                 [](const ExplainUpdate::Requesting&) {},
                 [this](const ExplainUpdate::Delta& delta) { answer += delta.text; },
                 [this](const ExplainUpdate::Conversation& conversation) {
                   conversation_id = conversation.id;
                 },
                 [this](const ExplainUpdate::Done& done) {
                   answer = done.explanation;
                   streaming = false;
                 },
                 [this](const ExplainUpdate::Failed& failed) {
                   error = failed.error;
                   streaming = false;
                 },
             },
             update.value);
}

PanelState::PanelState(std::uint64_t lookup_id, std::string_view captured_text,
                       std::optional<std::string_view> context, std::string answer_language,
                       std::string second_answer_language,
                       std::vector<std::string> reading_languages)
    : text(normalize_lookup_text(captured_text)),
      target_language(answer_language),
      answer_language(std::move(answer_language)),
      second_answer_language(std::move(second_answer_language)),
      reading_languages(std::move(reading_languages)),
      word(entry_for(text)),
      context(normalized_context(context)),
      context_language(
          this->context
              ? detect_language(*this->context,
                                detection_languages(this->reading_languages, this->answer_language,
                                                    this->second_answer_language))
              : std::nullopt),
      lookup_id(lookup_id),
      kind(classify_text(text)) {}

void PanelState::reset_answer(std::uint64_t new_lookup_id) {
  lookup_id = new_lookup_id;
  word = entry_for(text);
  translation.clear();
  key_terms.clear();
  loading = true;
  requesting = false;
  error.reset();
  result.reset();
  saved = false;
  save_error.reset();
  sentence_translation_requested = false;
  explain.streaming = false;
  explain.reset();
}

void PanelState::apply_update(const LookupUpdate& update) {
  std::visit(
      Overloaded{
          [this](const LookupUpdate::Started& started) {
            kind = started.kind;
            source_language = started.source_language;
            target_language = started.target_language;
          },
          [this](const LookupUpdate::Field& field) { word.set_field(field.field, field.value); },
          [this](const LookupUpdate::TranslationDelta& delta) { translation += delta.text; },
          [this](const LookupUpdate::KeyTerm& term) {
            key_terms.push_back(KeyTerm{term.term, term.meaning});
          },
          [this](const LookupUpdate::Requesting&) { requesting = true; },
          [this](const LookupUpdate::Done& done) {
            const LookupResult& answer = done.result;
            if (answer.word) word = *answer.word;
            if (answer.sentence) {
              translation = answer.sentence->translation;
              key_terms = answer.sentence->key_terms;
            }
            if (explain.answer.empty()) explain.answer = answer.explanation.value_or("");
            result = answer;
            loading = false;
          },
          [this](const LookupUpdate::Failed& failed) {
            error = failed.error;
            loading = false;
          },
      },
      update.value);
}

std::string_view PanelState::display_headword() const {
  return word.headword.empty() ? std::string_view(text) : std::string_view(word.headword);
}

std::string PanelState::copy_text() const {
  if (kind == LookupKind::sentence || kind == LookupKind::paragraph) {
    return std::string(text::trim(translation));
  }
  std::string out(display_headword());
  for (const std::optional<std::string>* meaning :
       {&word.sense_in_context, &word.general_meaning}) {
    if (!*meaning) continue;
    out += '\n';
    out += **meaning;
  }
  return out;
}

ContextTreatment PanelState::context_treatment() const {
  const bool sentence_like = kind == LookupKind::sentence || kind == LookupKind::paragraph;
  if (sentence_like || !context || text::is_blank(*context) || *context == text) {
    return ContextTreatment::Hidden;
  }
  if (!language_in_list(context_language, reading_languages)) return ContextTreatment::Shown;
  if (source_language.empty() || same_language(source_language, *context_language)) {
    return ContextTreatment::OnRequest;
  }
  return ContextTreatment::Shown;
}

}  // namespace quarn::core
