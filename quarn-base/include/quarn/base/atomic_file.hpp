#pragma once
// Replacing a file as a whole. The new contents go to a temporary file beside
// the target, which is flushed to disk and then renamed over the target, so a
// failed write leaves the old file untouched and a reader never sees half a
// file. Used for every file the user chose.

#include <filesystem>
#include <string>
#include <string_view>

#include "quarn/base/error.hpp"

namespace quarn {

// Failures carry the system's description of the file operation that failed,
// e.g. "No such file or directory".
class AtomicFile {
 public:
  // Creates a new, empty file beside `target` under a random name.
  static Result<AtomicFile, BaseError> create(std::filesystem::path target);

  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&&) = delete;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Closes and removes the temporary file unless it was committed.
  ~AtomicFile();

  // Appends to the temporary file.
  Result<void, BaseError> write(std::string_view bytes);

  // Gives the new file the permissions of the regular file it replaces,
  // flushes it to disk, closes it and renames it over the target. Call once.
  Result<void, BaseError> commit();

 private:
  AtomicFile(std::filesystem::path target, std::string temporary, int descriptor)
      : target_(std::move(target)), temporary_(std::move(temporary)), descriptor_(descriptor) {}

  std::filesystem::path target_;
  std::string temporary_;  // empty once renamed or handed on
  int descriptor_ = -1;
};

}  // namespace quarn
