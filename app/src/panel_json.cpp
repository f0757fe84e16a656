/*
 * Turns a PanelView into one JSON object: small helpers each build one part, and panel_view_json
 * nests their results. The helpers keep no state and only read their argument, so they can be
 * called in any order. A part that is absent keeps its key with a null value, so the top-level
 * keys are the same for every view. The default object type of nlohmann::json sorts keys by name,
 * so the order of the entries here does not affect the output.
 */
#include "panel_json.hpp"

namespace quarn::app {

namespace {

using nlohmann::json;

// Both branches are wrapped in json because the conditional operator needs one common type. A
// present but empty string stays "", distinct from the null of an absent one.
template <typename T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

// A real that is not finite is written as null.
json real(double value) {
  // A whole number keeps its floating type, so 420 is dumped as 420.0.
  return std::isfinite(value) ? json(value) : json(nullptr);
}

// An absent error becomes null as a whole. A present error without an action still carries its
// "action" key, null from the default-constructed json.
json error_json(const std::optional<core::ErrorPayload>& error) {
  if (!error) return nullptr;
  return json{{"action", error->action ? json(core::error_action_word(*error->action)) : json()},
              {"message", error->message},
              {"retryable", error->retryable},
              {"upgradeUrl", optional_json(error->upgrade_url)}};
}

json word_json(const core::WordCard& word) {
  return json{{"example", optional_json(word.example)},
              {"exampleTranslation", optional_json(word.example_translation)},
              {"general", optional_json(word.general)},
              {"headword", word.headword},
              {"ipa", optional_json(word.ipa)},
              {"ipaPending", word.ipa_pending},
              {"lemmaNote", optional_json(word.lemma_note)},
              {"pos", optional_json(word.pos)},
              {"sense", optional_json(word.sense)},
              {"senseIsModel", word.sense_is_model},
              {"showSkeletons", word.show_skeletons}};
}

json context_json(const core::SentencePart& context) {
  // Starts as an explicit array so that a sentence without marks gives [] and not null. Each mark
  // becomes a pair: start 4 and end 9 give [4,9].
  json marks = json::array();
  for (const auto& mark : context.marks) marks.push_back(json::array({mark.start, mark.end}));
  return json{{"explainButton", context.explain_button},
              {"marks", marks},
              {"sentence", context.sentence},
              {"translation", optional_json(context.translation)}};
}

json sentence_json(const core::TranslationPart& part) {
  // Also an explicit array, so a translation without key terms has an empty list.
  json terms = json::array();
  for (const auto& term : part.key_terms) {
    terms.push_back(json{{"meaning", term.meaning}, {"saved", term.saved}, {"term", term.term}});
  }
  return json{{"caret", part.caret},
              {"collapsible", part.collapsible},
              {"keyTerms", terms},
              {"original", part.original},
              {"paragraphCount", part.paragraph_count},
              {"showOriginal", part.show_original},
              {"showSkeletons", part.show_skeletons},
              {"translation", part.translation}};
}

// The error written here is the drawer's own, apart from the panel's error in panel_view_json.
json drawer_json(const core::AskPart& drawer) {
  json turns = json::array();
  for (const auto& turn : drawer.turns) {
    turns.push_back(
        json{{"paragraphs", turn.paragraphs}, {"question", optional_json(turn.question)}});
  }
  return json{{"canAsk", drawer.can_ask},
              {"canRegenerate", drawer.can_regenerate},
              {"caret", drawer.caret},
              {"copyEnabled", drawer.copy_enabled},
              {"error", error_json(drawer.error)},
              {"headword", drawer.headword},
              {"onLeft", drawer.on_left},
              {"open", drawer.open},
              {"paragraphs", drawer.paragraphs},
              {"question", optional_json(drawer.question)},
              {"questionLimit", drawer.question_limit},
              {"showSkeletons", drawer.show_skeletons},
              {"turns", turns}};
}

json footer_json(const core::SaveBar& footer) {
  return json{{"canSave", footer.can_save}, {"copyLabel", footer.copy_label},
              {"deeper", footer.deeper},    {"offline", footer.offline},
              {"save", footer.save},        {"saveHotkey", footer.save_hotkey},
              {"saved", footer.saved},      {"streaming", footer.streaming}};
}

}  // namespace

json panel_view_json(const core::PanelView& view) {
  // The drawer and footer are not optional and are written for every view, even when the drawer is
  // closed. Context, flip, sentence and word are dereferenced only after their presence check.
  return json{
      {"context", view.context ? context_json(*view.context) : json()},
      {"directionLabel", view.direction_label},
      {"drawer", drawer_json(view.drawer)},
      {"drawerWidth", real(view.drawer_width)},
      {"error", error_json(view.error)},
      {"flip", view.flip ? json{{"to", view.flip->to}, {"tooltip", view.flip->tooltip}} : json()},
      {"footer", footer_json(view.footer)},
      {"kind", core::lookup_kind_word(view.kind)},
      {"lookupId", view.lookup_id},
      {"maxHeight", real(view.max_height)},
      {"pinned", view.pinned},
      {"sentence", view.sentence ? sentence_json(*view.sentence) : json()},
      {"toast", optional_json(view.toast)},
      {"width", real(view.width)},
      {"word", view.word ? word_json(*view.word) : json()},
  };
}

}  // namespace quarn::app
