#include "quarn/app/protocol/panel_json.hpp"

#include "quarn/core/result.hpp"

namespace quarn::app {

// Every record below writes its keys in ascending byte order; the comment
// above each writer lists them in the record's own order for reference.
namespace {

// to, tooltip
void write_flip(json::Writer& out, const core::FlipChip& flip) {
  out.begin_object().field("to", flip.to).field("tooltip", flip.tooltip).end_object();
}

// headword, ipa, ipaPending, pos, lemmaNote, sense, senseIsModel, general,
// showSkeletons, example, exampleTranslation
void write_word_card(json::Writer& out, const core::WordCard& word) {
  out.begin_object()
      .field("example", word.example)
      .field("exampleTranslation", word.example_translation)
      .field("general", word.general)
      .field("headword", word.headword)
      .field("ipa", word.ipa)
      .field("ipaPending", word.ipa_pending)
      .field("lemmaNote", word.lemma_note)
      .field("pos", word.pos)
      .field("sense", word.sense)
      .field("senseIsModel", word.sense_is_model)
      .field("showSkeletons", word.show_skeletons)
      .end_object();
}

void write_marks(json::Writer& out, const std::vector<core::Utf16Range>& marks) {
  out.begin_array();
  for (const core::Utf16Range& mark : marks) {
    out.begin_array().value(mark.start).value(mark.end).end_array();
  }
  out.end_array();
}

// sentence, marks, translation, explainButton
void write_sentence_part(json::Writer& out, const core::SentencePart& context) {
  out.begin_object().field("explainButton", context.explain_button).key("marks");
  write_marks(out, context.marks);
  out.field("sentence", context.sentence).field("translation", context.translation).end_object();
}

// term, meaning, saved
void write_key_term(json::Writer& out, const core::KeyTermView& term) {
  out.begin_object()
      .field("meaning", term.meaning)
      .field("saved", term.saved)
      .field("term", term.term)
      .end_object();
}

// translation, caret, showSkeletons, original, collapsible, showOriginal,
// paragraphCount, keyTerms
void write_translation_part(json::Writer& out, const core::TranslationPart& part) {
  out.begin_object()
      .field("caret", part.caret)
      .field("collapsible", part.collapsible)
      .key("keyTerms")
      .begin_array();
  for (const core::KeyTermView& term : part.key_terms) write_key_term(out, term);
  out.end_array()
      .field("original", part.original)
      .field("paragraphCount", part.paragraph_count)
      .field("showOriginal", part.show_original)
      .field("showSkeletons", part.show_skeletons)
      .field("translation", part.translation)
      .end_object();
}

void write_optional_error(json::Writer& out, const std::optional<core::ErrorPayload>& error) {
  if (error) {
    write_error_payload(out, *error);
  } else {
    out.null();
  }
}

// save, saved, canSave, saveHotkey, copyLabel, streaming, offline, deeper, saveError
void write_save_bar(json::Writer& out, const core::SaveBar& footer) {
  out.begin_object()
      .field("canSave", footer.can_save)
      .field("copyLabel", footer.copy_label)
      .field("deeper", footer.deeper)
      .field("offline", footer.offline)
      .field("save", footer.save)
      .field("saveError", footer.save_error)
      .field("saveHotkey", footer.save_hotkey)
      .field("saved", footer.saved)
      .field("streaming", footer.streaming)
      .end_object();
}

// question, paragraphs
void write_turn(json::Writer& out, const core::Turn& turn) {
  out.begin_object()
      .field("paragraphs", turn.paragraphs)
      .field("question", turn.question)
      .end_object();
}

// open, onLeft, headword, paragraphs, caret, showSkeletons, copyEnabled,
// error, turns, question, canAsk, canRegenerate, questionLimit
void write_ask_part(json::Writer& out, const core::AskPart& drawer) {
  out.begin_object()
      .field("canAsk", drawer.can_ask)
      .field("canRegenerate", drawer.can_regenerate)
      .field("caret", drawer.caret)
      .field("copyEnabled", drawer.copy_enabled)
      .key("error");
  write_optional_error(out, drawer.error);
  out.field("headword", drawer.headword)
      .field("onLeft", drawer.on_left)
      .field("open", drawer.open)
      .field("paragraphs", drawer.paragraphs)
      .field("question", drawer.question)
      .field("questionLimit", drawer.question_limit)
      .field("showSkeletons", drawer.show_skeletons)
      .key("turns")
      .begin_array();
  for (const core::Turn& turn : drawer.turns) write_turn(out, turn);
  out.end_array().end_object();
}

template <typename Record, typename Write>
void write_optional(json::Writer& out, const std::optional<Record>& record, Write write) {
  if (record) {
    write(out, *record);
  } else {
    out.null();
  }
}

}  // namespace

// action, message, retryable, upgradeUrl (also the record's own order)
void write_error_payload(json::Writer& out, const core::ErrorPayload& payload) {
  out.begin_object().key("action");
  if (payload.action) {
    out.value(core::error_action_word(*payload.action));
  } else {
    out.null();
  }
  out.field("message", payload.message)
      .field("retryable", payload.retryable)
      .field("upgradeUrl", payload.upgrade_url)
      .end_object();
}

// lookupId, kind, directionLabel, flip, pinned, width, maxHeight,
// drawerWidth, word, context, sentence, error, footer, drawer, toast
void write_panel_view(json::Writer& out, const core::PanelView& view) {
  out.begin_object().key("context");
  write_optional(out, view.context, write_sentence_part);
  out.field("directionLabel", view.direction_label).key("drawer");
  write_ask_part(out, view.drawer);
  out.field("drawerWidth", view.drawer_width).key("error");
  write_optional_error(out, view.error);
  out.key("flip");
  write_optional(out, view.flip, write_flip);
  out.key("footer");
  write_save_bar(out, view.footer);
  out.field("kind", core::lookup_kind_word(view.kind))
      .field("lookupId", view.lookup_id)
      .field("maxHeight", view.max_height)
      .field("pinned", view.pinned)
      .key("sentence");
  write_optional(out, view.sentence, write_translation_part);
  out.field("toast", view.toast).field("width", view.width).key("word");
  write_optional(out, view.word, write_word_card);
  out.end_object();
}

std::string panel_view_json(const core::PanelView& view) {
  json::Writer out;
  write_panel_view(out, view);
  return std::move(out).take();
}

std::string error_payload_json(const core::ErrorPayload& payload) {
  json::Writer out;
  write_error_payload(out, payload);
  return std::move(out).take();
}

}  // namespace quarn::app
