// What the user is told when Quarn cannot start: which trouble a store
// error is, and the window's text with the reason, the file and what to do.

#include "start_failure.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <system_error>

#include <gtest/gtest.h>

namespace quarn::app {
namespace {

using Trouble = StartFailure::Trouble;
using store::StoreError;
using store::sqlite::SqliteError;

std::string system_text(int code) {
  return std::generic_category().message(code);
}

TEST(StartFailure, AStoreErrorIsTheTroubleTheUserCanActOn) {
  const std::pair<StoreError, Trouble> cases[] = {
      {SqliteError(SQLITE_NOTADB, "file is not a database"), Trouble::unreadable},
      {SqliteError(SQLITE_CORRUPT, "database disk image is malformed"), Trouble::unreadable},
      {StoreError::newer_schema(7, 1), Trouble::newer},
      {SqliteError(SQLITE_FULL, "database or disk is full"), Trouble::disk_full},
      {StoreError::io(system_text(ENOSPC)), Trouble::disk_full},
      {SqliteError(SQLITE_READONLY, "attempt to write a readonly database"), Trouble::not_writable},
      // Extended codes count by their primary one.
      {SqliteError(SQLITE_READONLY_DIRECTORY, "attempt to write a readonly database"),
       Trouble::not_writable},
      {SqliteError(SQLITE_CANTOPEN, "unable to open database file"), Trouble::not_writable},
      {StoreError::io(system_text(EACCES)), Trouble::not_writable},
      {StoreError::io(system_text(EROFS)), Trouble::not_writable},
      {SqliteError(SQLITE_BUSY, "database is locked"), Trouble::in_use},
      {SqliteError(SQLITE_IOERR_READ, "disk I/O error"), Trouble::other},
      {StoreError::io(system_text(ENOTDIR)), Trouble::other},
      {StoreError::json("invalid literal"), Trouble::other},
  };
  for (const auto& [error, trouble] : cases) {
    EXPECT_EQ(database_trouble(error), trouble) << error.display();
    const StartFailure failure = StartFailure::of_database(error, "/data/quarn.db");
    EXPECT_EQ(failure.trouble(), trouble);
    EXPECT_EQ(failure.reason(), error.display());
    EXPECT_EQ(failure.file(), std::filesystem::path("/data/quarn.db"));
  }
}

TEST(StartFailure, TheWindowGivesTheReasonTheFullPathAndWhatToDo) {
  const auto message = start_failure_message(
      StartFailure::of_database(SqliteError(SQLITE_NOTADB, "file is not a database"),
                                "/home/ada/.local/share/app.quarn.Quarn/quarn.db"),
      "/home/ada/.local/share/app.quarn.Quarn/logs/quarn.log");
  EXPECT_EQ(message.title, "Quarn could not start");
  EXPECT_EQ(message.headline, "Quarn could not start: it cannot read its notebook file.");
  EXPECT_EQ(message.body,
            "Reason: database error: file is not a database\n\n"
            "File: /home/ada/.local/share/app.quarn.Quarn/quarn.db\n\n"
            "The file was left as it is. To start with an empty notebook, move the file "
            "elsewhere (or rename it), then start Quarn again.");
}

TEST(StartFailure, EachTroubleHasItsOwnWordsAndAFailureWithoutAFileNamesTheLog) {
  const std::pair<StoreError, const char*> cases[] = {
      {StoreError::newer_schema(7, 1), "Start the newer version"},
      {SqliteError(SQLITE_FULL, "database or disk is full"), "Free some space"},
      {SqliteError(SQLITE_READONLY, "readonly"), "writable"},
      {SqliteError(SQLITE_BUSY, "database is locked"), "Close the program"},
      {SqliteError(SQLITE_IOERR_READ, "disk I/O error"), "Check the disk"},
  };
  for (const auto& [error, advice] : cases) {
    const auto message = start_failure_message(StartFailure::of_database(error, "/data/quarn.db"),
                                               "/logs/quarn.log");
    EXPECT_NE(message.body.find(advice), std::string::npos) << message.body;
    EXPECT_NE(message.body.find("File: /data/quarn.db"), std::string::npos);
    EXPECT_EQ(message.body.find("/logs/quarn.log"), std::string::npos);
  }
  const auto message = start_failure_message(
      StartFailure("cannot start the application: no session bus"), "/logs/quarn.log");
  EXPECT_EQ(message.headline, "Quarn could not start.");
  EXPECT_EQ(message.body,
            "Reason: cannot start the application: no session bus\n\n"
            "Start Quarn again. Its log says more about what happened:\n/logs/quarn.log");
}

}  // namespace
}  // namespace quarn::app
