#pragma once
// The settings table: one row per top-level member of the settings' JSON
// form (and the sync cursor), each value kept as compact JSON text. Reading is
// forgiving: a stored value this build cannot read costs only that setting.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quarn/core/settings.hpp"
#include "quarn/store/store.hpp"

namespace quarn::store {

// The settings view of a store; each operation holds the store's mutex for
// its database work.
class SettingsTable {
 public:
  explicit SettingsTable(Store& store) : store_(store) {}

  // The stored settings over the defaults; a row this build cannot read is
  // logged and skipped, and rows of other keys are left alone.
  StoreResult<core::Settings> load_settings();
  // Writes every key of the settings' JSON form in one transaction.
  StoreResult<void> save_settings(const core::Settings& settings);
  // The stored JSON value of one key; none when the key has no row.
  StoreResult<std::optional<nlohmann::json>> get_setting(std::string_view key);
  // Writes one key; the JSON null deletes its row.
  StoreResult<void> set_setting(std::string_view key, const nlohmann::json& value);

 private:
  Store& store_;
};

}  // namespace quarn::store
