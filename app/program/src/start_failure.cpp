#include "start_failure.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

namespace quarn::app {
namespace {

using Trouble = StartFailure::Trouble;

Trouble of_sqlite_code(int code) {
  switch (code & 0xff) {  // the primary code of an extended one
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return Trouble::unreadable;
    case SQLITE_FULL:
      return Trouble::disk_full;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return Trouble::not_writable;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return Trouble::in_use;
    default:
      return Trouble::other;
  }
}

// The data folder could not be made; the store keeps the system's words.
Trouble of_folder_error(const std::string& message) {
  const auto is = [&](int code) { return message == std::generic_category().message(code); };
  if (is(ENOSPC) || is(EDQUOT)) return Trouble::disk_full;
  if (is(EACCES) || is(EPERM) || is(EROFS)) return Trouble::not_writable;
  return Trouble::other;
}

struct Words {
  const char* headline;
  const char* advice;
};

Words words_for(Trouble trouble) {
  switch (trouble) {
    case Trouble::unreadable:
      return {"Quarn could not start: it cannot read its notebook file.",
              "The file was left as it is. To start with an empty notebook, move the file "
              "elsewhere (or rename it), then start Quarn again."};
    case Trouble::newer:
      return {"Quarn could not start: a newer version of Quarn wrote its notebook file.",
              "The file was left as it is. Start the newer version, or move the file elsewhere "
              "(or rename it) to start this one with an empty notebook."};
    case Trouble::disk_full:
      return {"Quarn could not start: the disk is full.",
              "Quarn could not write its notebook file. Nothing was changed. Free some space on "
              "the disk, then start Quarn again."};
    case Trouble::not_writable:
      return {"Quarn could not start: it may not write its notebook file.",
              "The file was left as it is. Make the file and its folder writable for you, on a "
              "disk that is not read-only, then start Quarn again."};
    case Trouble::in_use:
      return {"Quarn could not start: another program holds its notebook file.",
              "The file was left as it is. Close the program that has it open, then start Quarn "
              "again."};
    case Trouble::other:
      return {"Quarn could not start: it could not use its notebook file.",
              "The file was left as it is. Check the disk, then start Quarn again. To start with "
              "an empty notebook, move the file elsewhere (or rename it)."};
    case Trouble::none:
      break;
  }
  return {"Quarn could not start.", "Start Quarn again. Its log says more about what happened:"};
}

}  // namespace

Trouble database_trouble(const store::StoreError& error) {
  if (const auto* sqlite = error.get_if<store::sqlite::SqliteError>()) {
    return of_sqlite_code(sqlite->code());
  }
  if (error.is<store::StoreError::NewerSchema>()) return Trouble::newer;
  if (const auto* io = error.get_if<store::StoreError::Io>()) return of_folder_error(io->message);
  return Trouble::other;
}

StartFailure StartFailure::of_database(const store::StoreError& error, std::filesystem::path file) {
  StartFailure failure(error.display());
  failure.trouble_ = database_trouble(error);
  failure.file_ = std::move(file);
  return failure;
}

StartFailureMessage start_failure_message(const StartFailure& failure,
                                          const std::filesystem::path& log_file) {
  const Words words = words_for(failure.trouble());
  StartFailureMessage message;
  message.title = "Quarn could not start";
  message.headline = words.headline;
  message.body = "Reason: " + failure.reason() + "\n\n";
  if (failure.file()) {
    message.body += "File: " + failure.file()->string() + "\n\n" + words.advice;
  } else {
    message.body += std::string(words.advice) + "\n" + log_file.string();
  }
  return message;
}

}  // namespace quarn::app
