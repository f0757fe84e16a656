#pragma once
// The settings table's rows. They run on the connection that the calling
// store operation holds under the store mutex.

#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "quarn/store/store.hpp"
#include "sqlite.hpp"

namespace quarn::store {

// The key and the value text of a row of "SELECT key, value FROM settings".
StoreResult<std::pair<std::string, std::string>> setting_from_row(const sqlite::Statement& row);

// Writes the value as compact JSON text under the key, inserting or replacing
// the row.
StoreResult<void> upsert_setting(sqlite::Connection& connection, std::string_view key,
                                 const nlohmann::json& value);

// Reads one stored value text as a JSON value: white space around it is
// allowed, anything else after it is not.
StoreResult<nlohmann::json> parse_setting_value(std::string_view text);

}  // namespace quarn::store
