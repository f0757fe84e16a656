#include "quarn/core/json_forms.hpp"

#include "quarn/core/panel_view.hpp"
#include "quarn/core/present.hpp"

namespace quarn::core {
namespace {

void write_word(json::Writer& out, const WordEntry& word) {
  out.begin_object()
      .field("headword", word.headword)
      .field("lemma", word.lemma)
      .field("ipa", word.ipa)
      .field("pos", word.pos)
      .field("senseInContext", word.sense_in_context)
      .field("generalMeaning", word.general_meaning)
      .field("contextTranslation", word.context_translation)
      .field("example", word.example)
      .field("exampleTranslation", word.example_translation)
      .field("register", word.register_)
      .end_object();
}

void write_sentence(json::Writer& out, const SentenceEntry& sentence) {
  out.begin_object().field("translation", sentence.translation).key("keyTerms").begin_array();
  for (const KeyTerm& term : sentence.key_terms) {
    out.begin_object().field("term", term.term).field("meaning", term.meaning).end_object();
  }
  out.end_array().end_object();
}

json::JsonResult<void> read_kind(const json::Value& value, LookupKind& out) {
  auto word = json::read_string(value);
  if (!word) return fail(word.error());
  auto kind = lookup_kind_from_word(*word);
  if (!kind) {
    static const std::vector<std::string> kWords(kLookupKindWords.begin(), kLookupKindWords.end());
    return fail(json::unknown_variant(*word, kWords, value.fault_position()));
  }
  out = *kind;
  return {};
}

json::JsonResult<void> read_word(const json::Value& value, std::optional<WordEntry>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  WordEntry word;
  auto read = json::RecordReader("WordEntry")
                  .required("headword", word.headword)
                  .optional("lemma", word.lemma)
                  .optional("ipa", word.ipa)
                  .optional("pos", word.pos)
                  .optional("senseInContext", word.sense_in_context)
                  .optional("generalMeaning", word.general_meaning)
                  .optional("contextTranslation", word.context_translation)
                  .optional("example", word.example)
                  .optional("exampleTranslation", word.example_translation)
                  .optional("register", word.register_)
                  .read_object(value);
  if (!read) return read;
  out = std::move(word);
  return {};
}

json::JsonResult<void> read_key_terms(const json::Value& value, std::vector<KeyTerm>& out) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  out.clear();
  for (const json::Value& element : value.as_array()) {
    KeyTerm term;
    auto read = json::RecordReader("KeyTerm")
                    .required("term", term.term)
                    .required("meaning", term.meaning)
                    .read_object(element);
    if (!read) return read;
    out.push_back(std::move(term));
  }
  return {};
}

json::JsonResult<void> read_sentence(const json::Value& value, std::optional<SentenceEntry>& out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  SentenceEntry sentence;
  auto read = json::RecordReader("SentenceEntry")
                  .required("translation", sentence.translation)
                  .required("keyTerms",
                            [&](const json::Value& terms) {
                              return read_key_terms(terms, sentence.key_terms);
                            })
                  .read_object(value);
  if (!read) return read;
  out = std::move(sentence);
  return {};
}

// ------------------------------------------------------------- page values

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

nlohmann::json texts(const std::vector<std::string>& items) {
  nlohmann::json array = nlohmann::json::array();
  for (const std::string& item : items) array.push_back(item);
  return array;
}

template <typename Record, typename Write>
nlohmann::json record_or_null(const std::optional<Record>& record, Write write) {
  return record ? write(*record) : nlohmann::json(nullptr);
}

nlohmann::json flip_to_json(const FlipChip& flip) {
  return {{"to", flip.to}, {"tooltip", flip.tooltip}};
}

nlohmann::json word_card_to_json(const WordCard& word) {
  return {{"headword", word.headword},
          {"ipa", text_or_null(word.ipa)},
          {"ipaPending", word.ipa_pending},
          {"pos", text_or_null(word.pos)},
          {"lemmaNote", text_or_null(word.lemma_note)},
          {"sense", text_or_null(word.sense)},
          {"senseIsModel", word.sense_is_model},
          {"general", text_or_null(word.general)},
          {"showSkeletons", word.show_skeletons},
          {"example", text_or_null(word.example)},
          {"exampleTranslation", text_or_null(word.example_translation)}};
}

nlohmann::json marks_to_json(const std::vector<Utf16Range>& marks) {
  nlohmann::json array = nlohmann::json::array();
  for (const Utf16Range& mark : marks) {
    array.push_back(nlohmann::json::array(
        {static_cast<std::uint64_t>(mark.start), static_cast<std::uint64_t>(mark.end)}));
  }
  return array;
}

nlohmann::json sentence_part_to_json(const SentencePart& context) {
  return {{"sentence", context.sentence},
          {"marks", marks_to_json(context.marks)},
          {"translation", text_or_null(context.translation)},
          {"explainButton", context.explain_button}};
}

nlohmann::json translation_part_to_json(const TranslationPart& sentence) {
  nlohmann::json terms = nlohmann::json::array();
  for (const KeyTermView& term : sentence.key_terms) {
    terms.push_back({{"term", term.term}, {"meaning", term.meaning}, {"saved", term.saved}});
  }
  return {{"translation", sentence.translation},
          {"caret", sentence.caret},
          {"showSkeletons", sentence.show_skeletons},
          {"original", sentence.original},
          {"collapsible", sentence.collapsible},
          {"showOriginal", sentence.show_original},
          {"paragraphCount", static_cast<std::uint64_t>(sentence.paragraph_count)},
          {"keyTerms", std::move(terms)}};
}

nlohmann::json save_bar_to_json(const SaveBar& footer) {
  return {{"save", footer.save},
          {"saved", footer.saved},
          {"canSave", footer.can_save},
          {"saveHotkey", footer.save_hotkey},
          {"copyLabel", footer.copy_label},
          {"streaming", footer.streaming},
          {"offline", footer.offline},
          {"deeper", footer.deeper}};
}

nlohmann::json turn_to_json(const Turn& turn) {
  return {{"question", text_or_null(turn.question)}, {"paragraphs", texts(turn.paragraphs)}};
}

nlohmann::json ask_part_to_json(const AskPart& drawer) {
  nlohmann::json turns = nlohmann::json::array();
  for (const Turn& turn : drawer.turns) turns.push_back(turn_to_json(turn));
  return {{"open", drawer.open},
          {"onLeft", drawer.on_left},
          {"headword", drawer.headword},
          {"paragraphs", texts(drawer.paragraphs)},
          {"caret", drawer.caret},
          {"showSkeletons", drawer.show_skeletons},
          {"copyEnabled", drawer.copy_enabled},
          {"error", record_or_null(drawer.error, error_payload_to_json)},
          {"turns", std::move(turns)},
          {"question", text_or_null(drawer.question)},
          {"canAsk", drawer.can_ask},
          {"canRegenerate", drawer.can_regenerate},
          {"questionLimit", static_cast<std::uint64_t>(drawer.question_limit)}};
}

}  // namespace

void write_lookup_result(json::Writer& out, const LookupResult& result) {
  out.begin_object()
      .field("text", result.text)
      .field("kind", lookup_kind_word(result.kind))
      .field("sourceLanguage", result.source_language)
      .field("targetLanguage", result.target_language)
      .field("contextSentence", result.context_sentence)
      .key("word");
  if (result.word) {
    write_word(out, *result.word);
  } else {
    out.null();
  }
  out.key("sentence");
  if (result.sentence) {
    write_sentence(out, *result.sentence);
  } else {
    out.null();
  }
  out.field("provider", result.provider)
      .field("createdAt", result.created_at)
      .field("explanation", result.explanation)
      .end_object();
}

std::string lookup_result_to_json(const LookupResult& result) {
  json::Writer out;
  write_lookup_result(out, result);
  return std::move(out).take();
}

json::JsonResult<LookupResult> read_lookup_result(const json::Value& value) {
  LookupResult result;
  auto read = json::RecordReader("LookupResult")
                  .required("text", result.text)
                  .required("kind", [&](const json::Value& v) { return read_kind(v, result.kind); })
                  .required("sourceLanguage", result.source_language)
                  .required("targetLanguage", result.target_language)
                  .optional("contextSentence", result.context_sentence)
                  .optional("word", [&](const json::Value& v) { return read_word(v, result.word); })
                  .optional("sentence",
                            [&](const json::Value& v) { return read_sentence(v, result.sentence); })
                  .required("provider", result.provider)
                  .required("createdAt", result.created_at)
                  .optional("explanation", result.explanation)
                  .read_object(value);
  if (!read) return fail(read.error());
  return result;
}

std::optional<LookupResult> lookup_result_from_json(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  auto result = read_lookup_result(*value);
  if (!result) return std::nullopt;
  return std::move(*result);
}

nlohmann::json error_payload_to_json(const ErrorPayload& payload) {
  return {{"message", payload.message},
          {"retryable", payload.retryable},
          {"action", payload.action ? nlohmann::json(error_action_word(*payload.action))
                                    : nlohmann::json(nullptr)},
          {"upgradeUrl", text_or_null(payload.upgrade_url)}};
}

nlohmann::json panel_view_to_json(const PanelView& view) {
  return {{"lookupId", view.lookup_id},
          {"kind", lookup_kind_word(view.kind)},
          {"directionLabel", view.direction_label},
          {"flip", record_or_null(view.flip, flip_to_json)},
          {"pinned", view.pinned},
          {"width", view.width},
          {"maxHeight", view.max_height},
          {"drawerWidth", view.drawer_width},
          {"word", record_or_null(view.word, word_card_to_json)},
          {"context", record_or_null(view.context, sentence_part_to_json)},
          {"sentence", record_or_null(view.sentence, translation_part_to_json)},
          {"error", record_or_null(view.error, error_payload_to_json)},
          {"footer", save_bar_to_json(view.footer)},
          {"drawer", ask_part_to_json(view.drawer)},
          {"toast", text_or_null(view.toast)}};
}

}  // namespace quarn::core
