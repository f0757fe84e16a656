#include "quarn/base/testing/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

namespace quarn::testing {
namespace {

constexpr int kCouldNotMount = 77;

bool write_text(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  return static_cast<bool>(file.flush());
}

// A mount namespace of our own: directly when privileged, else inside a user
// namespace that maps this user to root.
std::optional<std::string> own_mount_namespace() {
  if (unshare(CLONE_NEWNS) == 0) return std::nullopt;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    return std::string("unshare: ") + std::strerror(errno);
  }
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return std::string("the user namespace's id maps could not be written");
  }
  return std::nullopt;
}

std::optional<std::string> mount_small_disk(const std::filesystem::path& folder,
                                            std::size_t bytes) {
  if (auto refused = own_mount_namespace()) return refused;
  // Private first, so that nothing mounted here reaches the machine's namespace.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("mount --make-rprivate /: ") + std::strerror(errno);
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return std::string("mount tmpfs: ") + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace

SmallDiskRun run_on_small_disk(const std::filesystem::path& folder, std::size_t bytes,
                               const std::function<bool()>& body) {
  std::array<int, 2> report{};
  if (pipe2(report.data(), O_CLOEXEC) != 0) return {false, "pipe failed", false};
  std::fflush(nullptr);  // what is buffered is written once, by the parent
  const pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return {false, "fork failed", false};
  }
  if (child == 0) {
    close(report[0]);
    if (std::optional<std::string> refused = mount_small_disk(folder, bytes)) {
      (void)!write(report[1], refused->data(), refused->size());
      _exit(kCouldNotMount);
    }
    const bool held = body();
    std::fflush(nullptr);
    _exit(held ? 0 : 1);
  }
  close(report[1]);
  std::string why_not;
  std::array<char, 256> buffer{};
  ssize_t got = 0;
  while ((got = read(report[0], buffer.data(), buffer.size())) > 0) {
    why_not.append(buffer.data(), static_cast<std::size_t>(got));
  }
  close(report[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCouldNotMount) return {false, why_not, false};
  if (!WIFEXITED(status)) return {true, "", false};
  return {true, "", WEXITSTATUS(status) == 0};
}

std::filesystem::path fill_disk(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / "filler";
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (file < 0) return path;
  const std::array<char, 4096> zeros{};
  while (write(file, zeros.data(), zeros.size()) > 0) {
  }
  // The last bytes of room, smaller than a block.
  while (write(file, zeros.data(), 1) > 0) {
  }
  close(file);
  return path;
}

}  // namespace quarn::testing
