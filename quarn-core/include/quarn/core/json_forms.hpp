#pragma once
// The JSON forms of the model's values, in one place for every component that
// writes or reads them (the store's history, the page commands). What only
// the pages read is written where the program talks to them: notebook entries
// (app/protocol/notebook_json.hpp), and the panel view and its error payload,
// which the page events carry (app/protocol/panel_json.hpp).
//
// The stored answer text of a `LookupResult` is a record written straight to
// text: compact, its ten keys in the result's declared order ("text", "kind",
// "sourceLanguage", "targetLanguage", "contextSentence", "word", "sentence",
// "provider", "createdAt", "explanation"), absent values as null. Reading it
// back is strict about types and duplicate keys, takes the keys in any order,
// skips unknown ones and lets the optional ones be missing.

#include <optional>
#include <string>
#include <string_view>

#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/core/result.hpp"

namespace quarn::core {

// The stored answer text of a result, appended to `out` as one value.
void write_lookup_result(json::Writer& out, const LookupResult& result);
std::string lookup_result_to_json(const LookupResult& result);

// A result from its stored answer text; the first field that does not read
// is the error.
json::JsonResult<LookupResult> read_lookup_result(const json::Value& value);
// The same from text; none when the text is not one readable answer.
std::optional<LookupResult> lookup_result_from_json(std::string_view text);

}  // namespace quarn::core
