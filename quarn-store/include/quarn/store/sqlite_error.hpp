#pragma once
// The error of the store's database layer, one of the variants of StoreError.

#include <string>
#include <utility>

namespace quarn::store::sqlite {

// An error of the database layer: a SQLite result code with SQLite's message,
// or a fault of this layer itself (wrong parameter count, a column of an
// unexpected storage class, no row where one was required).
class SqliteError {
 public:
  SqliteError(int code, std::string message) : code_(code), message_(std::move(message)) {}
  // A fault found by this layer rather than reported by SQLite.
  static SqliteError layer(std::string message);

  int code() const { return code_; }
  const std::string& display() const { return message_; }
  bool operator==(const SqliteError&) const = default;

 private:
  int code_;
  std::string message_;
};

}  // namespace quarn::store::sqlite
