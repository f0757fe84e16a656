/*
 * Keeps settings as one row per key, with the value as JSON text, and rebuilds the whole record
 * from those rows. Loading starts from the defaults and lays the stored values over them one by
 * one, so an unreadable value costs only its own key. Saving writes the record's keys in one
 * transaction, while get_setting and set_setting handle a single key, which need not belong to the
 * record. Database work runs inside with_connection, and stored text is parsed after that call
 * returns.
 */
#include "quarn/store/settings.hpp"

#include <vector>

#include "quarn/base/json.hpp"
#include "quarn/base/json_reader.hpp"
#include "quarn/base/log.hpp"
#include "quarn/core/settings.hpp"
#include "settings_rows.hpp"
#include "store_impl.hpp"

namespace quarn::store {
namespace {

// One statement covers both a new and an existing key; the conflict clause relies on `key` being
// unique in the table.
constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";

using Rows = std::vector<std::pair<std::string, std::string>>;

// Copies the rows out as plain strings, so that the caller can go on working with them once it has
// given the connection back.
StoreResult<Rows> read_setting_rows(sqlite::Connection& connection) {
  auto select = connection.prepare("SELECT key, value FROM settings");
  if (!select) return fail(select.error());
  Rows rows;
  while (true) {
    auto row = select->step();
    if (!row) return fail(row.error());
    if (!*row) return rows;
    auto setting = setting_from_row(*select);
    if (!setting) return fail(setting.error());
    rows.push_back(std::move(*setting));
  }
}

// Whether `candidate` still reads as a whole settings record.
bool reads_as_settings(const nlohmann::json& candidate) {
  return core::settings_from_json(candidate).has_value();
}

}  // namespace

StoreResult<std::pair<std::string, std::string>> setting_from_row(const sqlite::Statement& row) {
  auto key = row.text(0);
  if (!key) return fail(key.error());
  auto value = row.text(1);
  if (!value) return fail(value.error());
  return std::pair(std::move(*key), std::move(*value));
}

StoreResult<void> upsert_setting(sqlite::Connection& connection, std::string_view key,
                                 const nlohmann::json& value) {
  const std::string text = json::write(value);
  auto upsert = connection.cached(kUpsertSetting);
  if (!upsert) return fail(upsert.error());
  auto bound = (*upsert)->bind_all({std::string(key), text});
  if (!bound) return fail(bound.error());
  if (auto ran = (*upsert)->run(); !ran) return fail(ran.error());
  return {};
}

// Turns the parser's error into a StoreError, so that callers deal with one kind of failure.
StoreResult<nlohmann::json> parse_setting_value(std::string_view text) {
  auto parsed = json::parse_to_nlohmann(text);
  if (!parsed) return fail(StoreError::json(parsed.error().display()));
  return std::move(*parsed);
}

// ------------------------------------------------------------ SettingsTable

StoreResult<core::Settings> SettingsTable::load_settings() {
  auto rows = store_.impl().with_connection(read_setting_rows);
  if (!rows) return fail(rows.error());
  // Parsing and test-reading happen after the mutex is released.
  nlohmann::json base = core::settings_to_json(core::Settings::defaults());
  for (const auto& [key, text] : *rows) {
    if (!base.contains(key)) continue;  // the sync cursor, keys of other builds
    auto value = parse_setting_value(text);
    bool accepted = false;
    if (value) {
      // The value is tried on a copy, because a refused one must leave the record as it was. If
      // the first row fits and the second does not, the first is kept and the second key stays at
      // its default.
      nlohmann::json candidate = base;
      candidate[key] = std::move(*value);
      if (reads_as_settings(candidate)) {
        base = std::move(candidate);
        accepted = true;
      }
    }
    // Reached both by text that is not JSON and by JSON the record does not accept. The row itself
    // is left in the table.
    if (!accepted) log::warn("ignoring a stored setting this build can't read", {{"key", key}});
  }
  // An accepted value has already passed this same reading, so a failure here would mean that the
  // defaults alone do not read back.
  auto settings = core::settings_from_json(base);
  if (!settings) return fail(StoreError::json(settings.error().display()));
  return std::move(*settings);
}

StoreResult<void> SettingsTable::save_settings(const core::Settings& settings) {
  // Converted before the connection is taken, which keeps the work done under the mutex short.
  const nlohmann::json object = core::settings_to_json(settings);
  return store_.impl().with_connection([&](sqlite::Connection& connection) -> StoreResult<void> {
    // One transaction makes the keys change together; a failed write returns before the commit, so
    // a half-written record is not committed.
    auto transaction = sqlite::Transaction::begin(connection);
    if (!transaction) return fail(transaction.error());
    // Only the record's own keys are written; rows under other keys stay in the table.
    for (const auto& [key, value] : object.items()) {  // ascending byte order of the keys
      if (auto written = upsert_setting(connection, key, value); !written) return written;
    }
    if (auto committed = transaction->commit(); !committed) {
      return fail(committed.error());
    }
    return {};
  });
}

// Tells three outcomes apart: an error, success with no value when the key has no row, and the
// parsed value. Unlike load_settings, it reports unreadable text as an error instead of passing
// over it.
StoreResult<std::optional<nlohmann::json>> SettingsTable::get_setting(std::string_view key) {
  auto text = store_.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::optional<std::string>> {
        auto select = connection.prepare("SELECT value FROM settings WHERE key = ?1");
        if (!select) return fail(select.error());
        if (auto bound = select->bind(1, std::string(key)); !bound) {
          return fail(bound.error());
        }
        auto row = select->step();
        if (!row) return fail(row.error());
        if (!*row) return std::optional<std::string>();
        auto value = select->text(0);
        if (!value) return fail(value.error());
        return std::optional<std::string>(std::move(*value));
      });
  if (!text) return fail(text.error());
  // An absent row is an empty optional, whereas the stored text "null" would come back as a JSON
  // null.
  if (!*text) return std::optional<nlohmann::json>();
  auto value = parse_setting_value(**text);
  if (!value) return fail(value.error());
  return std::optional<nlohmann::json>(std::move(*value));
}

StoreResult<void> SettingsTable::set_setting(std::string_view key, const nlohmann::json& value) {
  return store_.impl().with_connection([&](sqlite::Connection& connection) -> StoreResult<void> {
    // A JSON null means removal: get_setting then finds no row and load_settings uses the default.
    // Other values are written without a check against the record, which happens when they are
    // loaded.
    if (!value.is_null()) return upsert_setting(connection, key, value);
    auto remove = connection.prepare("DELETE FROM settings WHERE key = ?1");
    if (!remove) return fail(remove.error());
    if (auto bound = remove->bind(1, std::string(key)); !bound) {
      return fail(bound.error());
    }
    // Removing a key that has no row succeeds as well, since a DELETE that matches nothing is not
    // an error in SQLite.
    if (auto ran = remove->run(); !ran) return fail(ran.error());
    return {};
  });
}

}  // namespace quarn::store
