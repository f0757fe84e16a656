#pragma once
// Why Quarn could not start, as the user is told: one line on standard
// error and in the log ("Quarn could not start: " and the reason), and,
// where a display is there, a window with the reason, the full path of the
// file concerned and what the user can do. A notebook file (the database)
// that cannot be read is always left as it is: the window says how to
// start with an empty one instead.

#include <filesystem>
#include <optional>
#include <string>

#include "quarn/store/store.hpp"

namespace quarn::app {

class StartFailure {
 public:
  // What went wrong with the notebook file, as far as the user can act on it.
  enum class Trouble {
    none,          // no file of the user's is concerned
    unreadable,    // not a database, or a damaged one
    newer,         // written by a newer version
    disk_full,     // the disk has no room for it
    not_writable,  // a read-only folder, file or disk, or missing rights
    in_use,        // another program holds it locked
    other,         // the disk failed to read or write it, or anything else
  };

  // A failure that concerns no file of the user's: the window points to the log.
  explicit StartFailure(std::string reason) : reason_(std::move(reason)) {}
  // The notebook file at `file` could not be opened, read or written.
  static StartFailure of_database(const store::StoreError& error, std::filesystem::path file);

  // The cause, as standard error gives it after "Quarn could not start: ".
  const std::string& reason() const { return reason_; }
  const std::string& display() const { return reason_; }
  Trouble trouble() const { return trouble_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }

 private:
  std::string reason_;
  Trouble trouble_ = Trouble::none;
  std::optional<std::filesystem::path> file_;
};

// Which trouble a store error means for the user.
StartFailure::Trouble database_trouble(const store::StoreError& error);

// The window telling the user: its title, its first line and the text
// below it (the reason, the file's full path, what to do). `log_file` is
// named for a failure that concerns no file.
struct StartFailureMessage {
  std::string title;
  std::string headline;
  std::string body;
};
StartFailureMessage start_failure_message(const StartFailure& failure,
                                          const std::filesystem::path& log_file);

}  // namespace quarn::app
