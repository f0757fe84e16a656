/*
 * Turns notebook entries into JSON text through a json::Writer. A lone entry and an entry of a
 * page both go through write_notebook_entry, so they have the same shape. A page puts its entries
 * under "items" before adding the cursor, the total and the language pairs with their labels.
 */
#include "quarn/store/notebook_json.hpp"

#include "quarn/core/language.hpp"
#include "quarn/core/panel_view.hpp"

namespace quarn::store {

void write_notebook_entry(json::Writer& out, const MemoItem& item) {
  // Tags that are present but empty are written like absent ones, the rule tags_to_stored_text
  // keeps for the table. The chain ends with the "marks" array still open, for the loop below to
  // fill.
  out.begin_object()
      .field("id", item.id)
      .field("headword", item.headword)
      .field("lemma", item.lemma)
      .field("ipa", item.ipa)
      .field("pos", item.pos)
      .field("meaning", item.meaning)
      .field("generalMeaning", item.general_meaning)
      .field("contextSentence", item.context_sentence)
      .field("contextTranslation", item.context_translation)
      .field("example", item.example)
      .field("exampleTranslation", item.example_translation)
      .field("sourceLanguage", item.source_language)
      .field("targetLanguage", item.target_language)
      .field("sourceApp", item.source_app)
      .field("sourceAppName", item.source_app_name)
      .field("sourceTitle", item.source_title)
      .field("sourceUrl", item.source_url)
      .field("note", item.note)
      .field("tags", item.tags && !item.tags->empty() ? item.tags : std::nullopt)
      .field("updatedAt", item.updated_at)
      .field("deletedAt", item.deleted_at)
      .field("createdAt", item.created_at)
      .field("languageLabel", core::direction_label(item.source_language, item.target_language))
      .key("marks")
      .begin_array();
  // Without a context sentence "marks" is still written, as an empty array.
  if (item.context_sentence) {
    for (const core::Utf16Range& mark :
         core::highlight_marks(*item.context_sentence, item.headword)) {
      // A mark is a two-number array counted in UTF-16 units, not in bytes of the UTF-8 text.
      out.begin_array()
          .value(static_cast<std::uint64_t>(mark.start))
          .value(static_cast<std::uint64_t>(mark.end))
          .end_array();
    }
  }
  out.end_array().end_object();
}

std::string notebook_entry_to_json(const MemoItem& item) {
  json::Writer out;
  write_notebook_entry(out, item);
  return std::move(out).take();
}

std::string notebook_page_to_json(const MemoPage& page, std::span<const LanguagePair> languages) {
  json::Writer out;
  out.begin_object().key("items").begin_array();
  for (const MemoItem& item : page.items) write_notebook_entry(out, item);
  out.end_array()
      .field("nextCursor", page.next_cursor)
      .field("total", page.total)
      .key("languages")
      .begin_array();
  for (const LanguagePair& pair : languages) {
    // "value" is the text build_notebook_filter takes back as a language choice; "label" is made
    // afresh from the two languages.
    out.begin_object()
        .field("value", pair.value)
        .field("label", core::direction_label(pair.source_language, pair.target_language))
        .end_object();
  }
  out.end_array().end_object();
  return std::move(out).take();
}

}  // namespace quarn::store
