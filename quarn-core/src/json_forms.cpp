#include "quarn/core/json_forms.hpp"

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

}  // namespace quarn::core
