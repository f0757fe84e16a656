#pragma once
// The JSON forms of notebook entries, as the notebook page reads them, beside
// the notebook's records (the model's own forms are core/json_forms.hpp).
// Each is a record written straight to text: compact, keys in the order
// below, absent values as null, integers without a fraction.
//
// An entry has the 22 fields of its `MemoItem` in the store's column order
// ("id" ... "createdAt", camelCase), then "languageLabel" (the direction
// label of its two languages, "EN → 中文") and "marks": at most one [start,
// end] range of UTF-16 units where the headword first stands in the context
// sentence, an empty list without a context or a match.

#include <span>
#include <string>

#include "quarn/base/json.hpp"
#include "quarn/store/notebook.hpp"

namespace quarn::store {

// One entry appended to `out` as one value.
void write_notebook_entry(json::Writer& out, const MemoItem& item);
std::string notebook_entry_to_json(const MemoItem& item);

// A page of entries and every language pair of the notebook, written in one
// pass: "items", "nextCursor", "total", then "languages", each pair as
// {"value": "en→de", "label": "EN → DE"}.
std::string notebook_page_to_json(const MemoPage& page, std::span<const LanguagePair> languages);

}  // namespace quarn::store
