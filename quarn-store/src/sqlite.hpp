#pragma once
// A thin RAII layer over the SQLite C API: a connection with its statement
// cache, prepared statements with bound (never spliced) parameters, deferred
// transactions that roll back unless committed, and the `quarn_fold` function.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/store/sqlite_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quarn::store::sqlite {

template <typename T>
using Result = quarn::Result<T, SqliteError>;

// One SQL value to bind: NULL, an integer, a real or a text.
using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// Values for optional columns: absent becomes NULL.
Value optional_text(const std::optional<std::string>& text);
Value optional_integer(std::optional<std::int64_t> number);

class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  int parameter_count() const;
  // Columns of the statement's result rows.
  int column_count() const;
  // Binds one value at a 1-based position.
  Result<void> bind(int position, const Value& value);
  // Binds one value to a named parameter such as ":id".
  Result<void> bind(const char* name, const Value& value);
  // Binds the values to ?1, ?2, ...; a count that differs from the
  // statement's parameters fails before anything is bound.
  Result<void> bind_all(const std::vector<Value>& values);

  // Runs to the next row: true when a row is ready, false when done.
  Result<bool> step();
  // Steps once and requires the statement to finish without a row.
  Result<void> run();

  // Column readers for the current row; a column of another storage class
  // fails with a layer error naming the column and the class found.
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> optional_text(int column) const;
  Result<std::int64_t> integer(int column) const;
  Result<std::optional<std::int64_t>> optional_integer(int column) const;

  // Clears the row state and the bindings so the statement can run again.
  void reset();
  sqlite3_stmt* handle() const { return handle_; }

 private:
  SqliteError error_of(int code) const;
  Result<void> expect_class(int column, int storage_class) const;

  sqlite3_stmt* handle_ = nullptr;
};

class Connection;

// A statement borrowed from the connection's cache; it goes back (reset, its
// bindings cleared) when this handle is destroyed.
class CachedStatement {
 public:
  CachedStatement(Connection* owner, std::string sql, Statement statement);
  CachedStatement(CachedStatement&& other) noexcept = default;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  ~CachedStatement();

  Statement& operator*() { return statement_; }
  Statement* operator->() { return &statement_; }

 private:
  Connection* owner_;
  std::string sql_;
  Statement statement_;
};

class Connection {
 public:
  static constexpr std::size_t kStatementCacheCapacity = 16;
  // READWRITE | CREATE | URI | NOMUTEX: the store's own mutex serialises use.
  static int default_flags();

  // Opens (or creates) the database at `path`. A path that is not valid UTF-8
  // or holds a NUL fails like a refused open.
  static Result<Connection> open(std::string_view path, int flags = default_flags());

  Connection() = default;
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Runs a batch of statements with no parameters.
  Result<void> execute(std::string_view sql);
  // Prepares one statement; `persistent` hints that it will be kept and reused.
  Result<Statement> prepare(std::string_view sql, bool persistent = false);
  // A statement from the cache of 16, prepared on a miss.
  Result<CachedStatement> cached(std::string_view sql);

  Result<void> set_busy_timeout(int milliseconds);
  // Registers `quarn_fold(x)`: NULL for NULL, else the lower-case
  // `storable_text` of the value's text (a number or blob read as text).
  Result<void> register_fold_function();

  // True while a transaction is open (SQLite's autocommit flag is off).
  bool in_transaction() const;
  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // Closes the connection now; later use fails.
  void close();

  sqlite3* handle() const { return handle_; }
  std::size_t cached_statement_count() const { return cache_.size(); }

 private:
  friend class CachedStatement;
  explicit Connection(sqlite3* handle) : handle_(handle) {}
  SqliteError last_error(int code) const;
  void give_back(std::string sql, Statement statement);

  struct CacheEntry {
    std::string sql;
    Statement statement;
  };
  sqlite3* handle_ = nullptr;
  std::list<CacheEntry> cache_;  // most recently used first
};

// A transaction begun with "BEGIN DEFERRED". Unless `commit` succeeds, the
// destructor rolls back (when SQLite is still inside a transaction) and
// ignores the rollback's own failure.
class Transaction {
 public:
  static Result<Transaction> begin(Connection& connection);
  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Result<void> commit();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  void roll_back();

  Connection* connection_;
};

// Text as the store keeps it: ill-formed UTF-8 replaced by U+FFFD and NUL
// characters dropped, since SQL text functions (LIKE among them) stop at the
// first NUL.
std::string storable_text(std::string_view text);

}  // namespace quarn::store::sqlite
