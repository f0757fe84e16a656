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
  // `system_error`: the operating system's error number (errno) behind the
  // failure, 0 when there is none.
  SqliteError(int code, std::string message, int system_error = 0)
      : code_(code), message_(std::move(message)), system_error_(system_error) {}
  // A fault found by this layer rather than reported by SQLite.
  static SqliteError layer(std::string message);

  int code() const { return code_; }
  int system_error() const { return system_error_; }
  const std::string& display() const { return message_; }
  // Whether the write failed because the disk (or the user's share of it) is
  // full: SQLite says so itself, or an I/O failure came from the file system
  // running out of space.
  bool disk_full() const;
  bool operator==(const SqliteError&) const = default;

 private:
  int code_;
  std::string message_;
  int system_error_ = 0;
};

}  // namespace quarn::store::sqlite
