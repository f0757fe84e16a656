#pragma once
// The JSON forms of the model's values, in one place for every component that
// writes or reads them (the store's history, the page commands). Notebook
// entries, which are the store's records, have theirs beside them in
// quarn-store (store/notebook_json.hpp).
//
// The panel view and an error payload are in-memory values, as the page
// events carry them: written with json::write, every object lists its keys in
// ascending byte order, absent values are null, counts are integers, reals
// keep a fraction (380.0) and a real that is not finite becomes null.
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

struct PanelView;     // panel_view.hpp
struct ErrorPayload;  // present.hpp

// The stored answer text of a result, appended to `out` as one value.
void write_lookup_result(json::Writer& out, const LookupResult& result);
std::string lookup_result_to_json(const LookupResult& result);

// A result from its stored answer text; the first field that does not read
// is the error.
json::JsonResult<LookupResult> read_lookup_result(const json::Value& value);
// The same from text; none when the text is not one readable answer.
std::optional<LookupResult> lookup_result_from_json(std::string_view text);

// The panel view the panel page draws from, with every record inside it.
nlohmann::json panel_view_to_json(const PanelView& view);
// An error payload alone, as the screen-translation failure carries it.
nlohmann::json error_payload_to_json(const ErrorPayload& payload);

}  // namespace quarn::core
