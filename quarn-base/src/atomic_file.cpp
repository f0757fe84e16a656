#include "quarn/base/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "quarn/base/crypto.hpp"

namespace quarn {
namespace {

BaseError system_error(int code) {
  return BaseError(std::system_category().message(code));
}

}  // namespace

Result<AtomicFile, BaseError> AtomicFile::create(std::filesystem::path target) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += fmt::format(".{}.tmp", crypto::hex_lower(crypto::random_bytes(6)));
    const int descriptor = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0) return AtomicFile(std::move(target), candidate.string(), descriptor);
    if (errno != EEXIST) return fail(system_error(errno));
  }
  return fail(system_error(EEXIST));
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, {})),
      descriptor_(std::exchange(other.descriptor_, -1)) {}

AtomicFile::~AtomicFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<void, BaseError> AtomicFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(system_error(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void, BaseError> AtomicFile::commit() {
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(descriptor_, existing.st_mode & 07777);
  }
  if (::fsync(descriptor_) != 0) return fail(system_error(errno));
  const int descriptor = std::exchange(descriptor_, -1);
  if (::close(descriptor) != 0) return fail(system_error(errno));
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail(system_error(errno));
  temporary_.clear();
  return {};
}

}  // namespace quarn
