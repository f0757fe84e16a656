#include "sqlite.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "quarn/base/utf8.hpp"
#include "quarn/core/text.hpp"

namespace quarn::store::sqlite {
namespace {

const char* storage_class_name(int storage_class) {
  switch (storage_class) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

enum class AsciiCase { Lower, Mixed, NotAscii };

// ASCII text folds by lowering A-Z alone, and is its own fold without them;
// anything else needs the full Unicode mapping.
AsciiCase ascii_case_of(std::string_view text) {
  AsciiCase found = AsciiCase::Lower;
  for (const char c : text) {
    // NUL is dropped, which the Unicode path does.
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\0') return AsciiCase::NotAscii;
    if (c >= 'A' && c <= 'Z') found = AsciiCase::Mixed;
  }
  return found;
}

// Lowers ASCII text straight into a buffer that SQLite takes over.
void result_ascii_lowercase(sqlite3_context* context, std::string_view text) {
  auto* lowered = static_cast<char*>(sqlite3_malloc64(text.size() + 1));
  if (lowered == nullptr) {
    sqlite3_result_error_nomem(context);
    return;
  }
  std::transform(text.begin(), text.end(), lowered, [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  sqlite3_result_text64(context, lowered, text.size(), sqlite3_free, SQLITE_UTF8);
}

void fold_function(sqlite3_context* context, int, sqlite3_value** arguments) {
  sqlite3_value* argument = arguments[0];
  switch (sqlite3_value_type(argument)) {
    case SQLITE_NULL:
      sqlite3_result_null(context);
      return;
    default: {
      // A number or a blob in a text column reads as its text, as LIKE reads it.
      const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(argument));
      const std::string_view text(bytes, static_cast<std::size_t>(sqlite3_value_bytes(argument)));
      switch (ascii_case_of(text)) {
        case AsciiCase::Lower:
          // Nothing to fold: hand back the argument itself.
          sqlite3_result_value(context, argument);
          return;
        case AsciiCase::Mixed:
          result_ascii_lowercase(context, text);
          return;
        case AsciiCase::NotAscii:
          break;
      }
      const std::string lowered = core::lowercase(storable_text(text));
      sqlite3_result_text64(context, lowered.data(), lowered.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      return;
    }
  }
}

}  // namespace

std::string storable_text(std::string_view text) {
  std::string out = text::decode_lossy(text);
  std::erase(out, '\0');
  return out;
}

SqliteError SqliteError::layer(std::string message) {
  return SqliteError(SQLITE_MISUSE, std::move(message));
}

bool SqliteError::disk_full() const {
  const int primary = code_ & 0xff;
  if (primary == SQLITE_FULL) return true;
  return primary == SQLITE_IOERR && (system_error_ == ENOSPC || system_error_ == EDQUOT);
}

Value optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

Value optional_integer(std::optional<std::int64_t> number) {
  if (!number) return nullptr;
  return *number;
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Statement&& other) noexcept : handle_(other.handle_) {
  other.handle_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(handle_);
    handle_ = other.handle_;
    other.handle_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(handle_);
}

SqliteError Statement::error_of(int code) const {
  sqlite3* db = sqlite3_db_handle(handle_);
  if (db == nullptr) return SqliteError(code, sqlite3_errstr(code));
  return SqliteError(code, sqlite3_errmsg(db), sqlite3_system_errno(db));
}

int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(handle_);
}

int Statement::column_count() const {
  return sqlite3_column_count(handle_);
}

Result<void> Statement::bind(int position, const Value& value) {
  const int code = std::visit(
      [&](const auto& held) -> int {
        using Held = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<Held, std::nullptr_t>) {
          return sqlite3_bind_null(handle_, position);
        } else if constexpr (std::is_same_v<Held, std::int64_t>) {
          return sqlite3_bind_int64(handle_, position, held);
        } else if constexpr (std::is_same_v<Held, double>) {
          return sqlite3_bind_double(handle_, position, held);
        } else {
          return sqlite3_bind_text64(handle_, position, held.data(), held.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8);
        }
      },
      value);
  if (code != SQLITE_OK) return fail(error_of(code));
  return {};
}

Result<void> Statement::bind(const char* name, const Value& value) {
  const int position = sqlite3_bind_parameter_index(handle_, name);
  if (position == 0)
    return fail(SqliteError::layer(fmt::format("no SQL parameter named {}", name)));
  return bind(position, value);
}

Result<void> Statement::bind_all(const std::vector<Value>& values) {
  const int expected = parameter_count();
  if (static_cast<std::size_t>(expected) != values.size()) {
    return fail(SqliteError::layer(
        fmt::format("wrong number of parameters: the statement takes {}, {} were given", expected,
                    values.size())));
  }
  for (std::size_t index = 0; index < values.size(); ++index) {
    if (auto bound = bind(static_cast<int>(index) + 1, values[index]); !bound) return bound;
  }
  return {};
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(handle_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(error_of(code));
}

Result<void> Statement::run() {
  auto stepped = step();
  if (!stepped) return fail(stepped.error());
  if (*stepped)
    return fail(SqliteError::layer("the statement returned a row where none was expected"));
  return {};
}

Result<void> Statement::expect_class(int column, int storage_class) const {
  const int found = sqlite3_column_type(handle_, column);
  if (found == storage_class) return {};
  const char* name = sqlite3_column_name(handle_, column);
  return fail(SqliteError::layer(fmt::format(
      "column {} ({}) holds {} where {} was expected", column, name != nullptr ? name : "?",
      storage_class_name(found), storage_class_name(storage_class))));
}

Result<std::string> Statement::text(int column) const {
  if (auto checked = expect_class(column, SQLITE_TEXT); !checked) return fail(checked.error());
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(handle_, column));
  return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(handle_, column)));
}

Result<std::optional<std::string>> Statement::optional_text(int column) const {
  if (sqlite3_column_type(handle_, column) == SQLITE_NULL) return std::optional<std::string>();
  auto value = text(column);
  if (!value) return fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

Result<std::int64_t> Statement::integer(int column) const {
  if (auto checked = expect_class(column, SQLITE_INTEGER); !checked) return fail(checked.error());
  return static_cast<std::int64_t>(sqlite3_column_int64(handle_, column));
}

Result<std::optional<std::int64_t>> Statement::optional_integer(int column) const {
  if (sqlite3_column_type(handle_, column) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto value = integer(column);
  if (!value) return fail(value.error());
  return std::optional<std::int64_t>(*value);
}

void Statement::reset() {
  sqlite3_reset(handle_);
  sqlite3_clear_bindings(handle_);
}

// ---------------------------------------------------------- CachedStatement

CachedStatement::CachedStatement(Connection* owner, std::string sql, Statement statement)
    : owner_(owner), sql_(std::move(sql)), statement_(std::move(statement)) {}

CachedStatement::~CachedStatement() {
  if (statement_.handle() == nullptr) return;
  statement_.reset();
  owner_->give_back(std::move(sql_), std::move(statement_));
}

// --------------------------------------------------------------- Connection

// No SQLITE_OPEN_URI: the path is built from the environment, and a "file:"
// in it must stay a file name rather than bring in ?mode= or ?vfs= options.
// (This SQLite may read URIs without the flag, so `open` also hides them.)
int Connection::default_flags() {
  return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
}

Result<Connection> Connection::open(std::string_view path, int flags) {
  if (!text::is_valid_utf8(path) || path.find('\0') != std::string_view::npos) {
    return fail(
        SqliteError(SQLITE_CANTOPEN, "unable to open database file: the path is not valid text"));
  }
  // A relative name that starts like a URI is read as the file of that name.
  const std::string owned_path =
      path.starts_with("file:") ? "./" + std::string(path) : std::string(path);
  sqlite3* handle = nullptr;
  const int code = sqlite3_open_v2(owned_path.c_str(), &handle, flags, nullptr);
  Connection connection(handle);
  if (code != SQLITE_OK) {
    if (handle == nullptr) return fail(SqliteError(code, sqlite3_errstr(code)));
    return fail(connection.last_error(code));
  }
  sqlite3_extended_result_codes(handle, 1);
  return connection;
}

Connection::Connection(Connection&& other) noexcept
    : handle_(other.handle_), cache_(std::move(other.cache_)) {
  other.handle_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    cache_ = std::move(other.cache_);
    other.handle_ = nullptr;
  }
  return *this;
}

Connection::~Connection() {
  close();
}

void Connection::close() {
  cache_.clear();  // statements must be finalised before the connection closes
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
  handle_ = nullptr;
}

SqliteError Connection::last_error(int code) const {
  if (handle_ == nullptr) return SqliteError(code, sqlite3_errstr(code));
  return SqliteError(code, sqlite3_errmsg(handle_), sqlite3_system_errno(handle_));
}

Result<void> Connection::execute(std::string_view sql) {
  if (handle_ == nullptr) return fail(SqliteError::layer("the database connection is closed"));
  const std::string owned(sql);
  const int code = sqlite3_exec(handle_, owned.c_str(), nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return fail(last_error(code));
  return {};
}

Result<Statement> Connection::prepare(std::string_view sql, bool persistent) {
  if (handle_ == nullptr) return fail(SqliteError::layer("the database connection is closed"));
  sqlite3_stmt* handle = nullptr;
  const char* tail = nullptr;
  const int code = sqlite3_prepare_v3(handle_, sql.data(), static_cast<int>(sql.size()),
                                      persistent ? SQLITE_PREPARE_PERSISTENT : 0, &handle, &tail);
  Statement statement(handle);
  if (code != SQLITE_OK) return fail(last_error(code));
  if (handle == nullptr) return fail(SqliteError::layer("the SQL text holds no statement"));
  if (tail != nullptr && !text::is_blank(std::string_view(tail, sql.data() + sql.size() - tail))) {
    return fail(SqliteError::layer("the SQL text holds more than one statement"));
  }
  return statement;
}

Result<CachedStatement> Connection::cached(std::string_view sql) {
  for (auto entry = cache_.begin(); entry != cache_.end(); ++entry) {
    if (entry->sql == sql) {
      CachedStatement borrowed(this, std::move(entry->sql), std::move(entry->statement));
      cache_.erase(entry);
      return borrowed;
    }
  }
  auto prepared = prepare(sql, true);
  if (!prepared) return fail(prepared.error());
  return CachedStatement(this, std::string(sql), std::move(*prepared));
}

void Connection::give_back(std::string sql, Statement statement) {
  if (handle_ == nullptr) return;
  cache_.push_front(CacheEntry{std::move(sql), std::move(statement)});
  while (cache_.size() > kStatementCacheCapacity) cache_.pop_back();
}

Result<void> Connection::set_busy_timeout(int milliseconds) {
  const int code = sqlite3_busy_timeout(handle_, milliseconds);
  if (code != SQLITE_OK) return fail(last_error(code));
  return {};
}

Result<void> Connection::register_fold_function() {
  const int code =
      sqlite3_create_function_v2(handle_, "quarn_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                 nullptr, fold_function, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return fail(last_error(code));
  return {};
}

bool Connection::in_transaction() const {
  return handle_ != nullptr && sqlite3_get_autocommit(handle_) == 0;
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(handle_);
}

// -------------------------------------------------------------- Transaction

Result<Transaction> Transaction::begin(Connection& connection) {
  if (auto begun = connection.execute("BEGIN DEFERRED"); !begun) return fail(begun.error());
  return Transaction(&connection);
}

Transaction::Transaction(Transaction&& other) noexcept : connection_(other.connection_) {
  other.connection_ = nullptr;
}

Transaction::~Transaction() {
  roll_back();
}

Result<void> Transaction::commit() {
  if (connection_ == nullptr) return fail(SqliteError::layer("the transaction is already over"));
  auto committed = connection_->execute("COMMIT");
  if (!committed) {
    roll_back();
    return committed;
  }
  connection_ = nullptr;
  return {};
}

void Transaction::roll_back() {
  if (connection_ == nullptr) return;
  if (connection_->in_transaction()) (void)connection_->execute("ROLLBACK");
  connection_ = nullptr;
}

}  // namespace quarn::store::sqlite
