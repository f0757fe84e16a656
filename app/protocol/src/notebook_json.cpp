#include "quarn/app/protocol/notebook_json.hpp"

#include "quarn/core/language.hpp"

namespace quarn::app {

namespace {

std::vector<core::Utf16Range> headword_marks(const store::MemoItem& item) {
  if (!item.context_sentence) return {};
  return core::highlight_marks(*item.context_sentence, item.headword);
}

// The item's 22 fields under their keys, then the two computed for the page.
void write_entry(json::Writer& out, const store::MemoItem& item, std::string_view language_label,
                 const std::vector<core::Utf16Range>& marks) {
  out.begin_object();
  store::for_each_memo_item_field(
      [&out](const store::MemoField& field, const auto& member) { out.field(field.key, member); },
      item);
  out.field("languageLabel", language_label).key("marks").begin_array();
  for (const core::Utf16Range& mark : marks) {
    out.begin_array().value(mark.start).value(mark.end).end_array();
  }
  out.end_array().end_object();
}

}  // namespace

NotebookEntry notebook_entry_from_item(store::MemoItem item) {
  NotebookEntry entry;
  entry.language_label = core::direction_label(item.source_language, item.target_language);
  entry.marks = headword_marks(item);
  entry.item = std::move(item);
  return entry;
}

std::string notebook_entry_json(const NotebookEntry& entry) {
  json::Writer out;
  write_entry(out, entry.item, entry.language_label, entry.marks);
  return std::move(out).take();
}

void write_notebook_entry(json::Writer& out, const store::MemoItem& item) {
  write_entry(out, item, core::direction_label(item.source_language, item.target_language),
              headword_marks(item));
}

std::string notebook_page_json(const store::MemoPage& page,
                               const std::vector<store::LanguagePair>& languages) {
  json::Writer out;
  out.begin_object().key("items").begin_array();
  for (const store::MemoItem& item : page.items) write_notebook_entry(out, item);
  out.end_array().field("nextCursor", page.next_cursor).field("total", page.total);
  out.key("languages").begin_array();
  for (const store::LanguagePair& pair : languages) {
    out.begin_object()
        .field("value", pair.value)
        .field("label", core::direction_label(pair.source_language, pair.target_language))
        .end_object();
  }
  out.end_array().end_object();
  return std::move(out).take();
}

std::string delete_result_json(std::uint64_t deleted) {
  json::Writer out;
  out.begin_object().field("deleted", deleted).end_object();
  return std::move(out).take();
}

std::string export_result_json(std::string_view path) {
  json::Writer out;
  out.begin_object().field("path", path).end_object();
  return std::move(out).take();
}

}  // namespace quarn::app
