#pragma once
// A file system that can run full, for tests of what a program does when the
// disk has no room left: a small tmpfs mounted in a child process's own mount
// namespace, so the machine's mounts never change and the file system goes
// with the child. Where no namespace can be made (no privilege and no user
// namespaces), the run says why instead.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace quarn::testing {

struct SmallDiskRun {
  bool ran = false;        // the body ran on the small file system
  std::string why_not;     // when it did not: the call that was refused, and why
  bool body_held = false;  // what the body returned
};

// Forks; in the child mounts a tmpfs of `bytes` on `folder` (which must
// exist) and runs `body`, whose result (whether its checks held) comes back.
// Fork from a test whose process runs no other threads, and make them in
// the body: only the forking thread lives on in the child.
SmallDiskRun run_on_small_disk(const std::filesystem::path& folder, std::size_t bytes,
                               const std::function<bool()>& body);

// Writes a file of zeros in `folder` until the file system has no room left;
// gives its path. Removing it frees the room again.
std::filesystem::path fill_disk(const std::filesystem::path& folder);

}  // namespace quarn::testing
