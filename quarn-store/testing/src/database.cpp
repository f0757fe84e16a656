#include "quarn/store/testing/database.hpp"

#include "notebook_rows.hpp"
#include "store_impl.hpp"

namespace quarn::store::testing {
namespace {

// A column as text, whatever its storage class among NULL, text and integer.
StoreResult<std::optional<std::string>> column_text(const sqlite::Statement& statement,
                                                    int column) {
  if (auto text = statement.optional_text(column)) return std::move(*text);
  auto number = statement.integer(column);
  if (!number) return fail(number.error());
  return std::optional<std::string>(std::to_string(*number));
}

}  // namespace

StoreResult<void> execute(Store& store, std::string_view sql) {
  auto ran = store.impl().with_connection(
      [&](sqlite::Connection& connection) { return connection.execute(sql); });
  if (!ran) return fail(ran.error());
  return {};
}

StoreResult<std::optional<Row>> first_row(Store& store, std::string_view sql,
                                          const std::vector<std::string>& texts) {
  return store.impl().with_connection(
      [&](sqlite::Connection& connection) -> StoreResult<std::optional<Row>> {
        auto statement = connection.prepare(sql);
        if (!statement) return fail(statement.error());
        const std::vector<sqlite::Value> values(texts.begin(), texts.end());
        if (auto bound = statement->bind_all(values); !bound) return fail(bound.error());
        auto stepped = statement->step();
        if (!stepped) return fail(stepped.error());
        if (!*stepped) return std::optional<Row>();
        Row row;
        const int columns = statement->column_count();
        for (int column = 0; column < columns; ++column) {
          auto text = column_text(*statement, column);
          if (!text) return fail(text.error());
          row.push_back(std::move(*text));
        }
        return std::optional<Row>(std::move(row));
      });
}

std::string scalar(Store& store, std::string_view sql) {
  auto row = first_row(store, sql);
  if (!row) return "<error: " + row.error().display() + ">";
  if (!*row || (*row)->empty()) return "<none>";
  return (*row)->front().value_or("<null>");
}

StoreResult<void> write_memo_row(Store& store, const SyncMemo& row, std::int64_t created_at) {
  return store.impl().with_connection([&](sqlite::Connection& connection) {
    return upsert_memo_item(connection, row, created_at, false, std::nullopt);
  });
}

}  // namespace quarn::store::testing
