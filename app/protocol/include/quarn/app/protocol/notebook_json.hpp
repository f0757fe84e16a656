#pragma once
// The JSON in which notebook entries reach the notebook page: one entry (a
// notebook row's fields under the record's keys, store/memo_record.hpp, then
// its language label and where its headword stands in its sentence), a page of entries with the language
// selector's rows, and the answers of a delete and an export. Command
// answers, so the keys stay in the records' own order.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/json.hpp"
#include "quarn/core/panel_view.hpp"
#include "quarn/store/notebook.hpp"

namespace quarn::app {

// A notebook row as the notebook page shows it.
struct NotebookEntry {
  store::MemoItem item;
  std::string language_label;           // direction_label of the two languages
  std::vector<core::Utf16Range> marks;  // the headword in the context sentence; at most one
  bool operator==(const NotebookEntry&) const = default;
};

NotebookEntry notebook_entry_from_item(store::MemoItem item);

// The 24 keys: the row's 22 fields, languageLabel, marks.
std::string notebook_entry_json(const NotebookEntry& entry);
// Writes the entry of a row straight from the row.
void write_notebook_entry(::quarn::json::Writer& out, const store::MemoItem& item);

// {items, nextCursor, total, languages}, each language pair as {value, label}.
std::string notebook_page_json(const store::MemoPage& page,
                               const std::vector<store::LanguagePair>& languages);

// {"deleted": n}
std::string delete_result_json(std::uint64_t deleted);
// {"path": "..."}
std::string export_result_json(std::string_view path);

}  // namespace quarn::app
