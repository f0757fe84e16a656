#include "quarn/media/fake/credentials.hpp"

namespace quarn::media::fake {

void FakeSecretStore::put(const std::string& target, std::vector<std::uint8_t> secret) {
  std::lock_guard lock(mutex_);
  secrets_[target] = std::move(secret);
}

void FakeSecretStore::fail_reads(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  read_failure_ = std::move(error);
}

void FakeSecretStore::fail_writes(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  write_failure_ = std::move(error);
}

void FakeSecretStore::fail_erases(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  erase_failure_ = std::move(error);
}

std::optional<std::vector<std::uint8_t>> FakeSecretStore::stored(const std::string& target) const {
  std::lock_guard lock(mutex_);
  auto found = secrets_.find(target);
  if (found == secrets_.end()) return std::nullopt;
  return found->second;
}

int FakeSecretStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

Result<std::vector<std::uint8_t>, OsError> FakeSecretStore::read(std::string_view target) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (read_failure_) return fail(*read_failure_);
  auto found = secrets_.find(target);
  if (found == secrets_.end()) return fail(OsError(os_codes::kNotFound));
  return found->second;
}

Result<void, OsError> FakeSecretStore::write(std::string_view target,
                                             std::span<const std::uint8_t> secret) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (write_failure_) return fail(*write_failure_);
  secrets_[std::string(target)] = std::vector<std::uint8_t>(secret.begin(), secret.end());
  return {};
}

Result<void, OsError> FakeSecretStore::erase(std::string_view target) {
  std::lock_guard lock(mutex_);
  ++calls_;
  if (erase_failure_) return fail(*erase_failure_);
  auto found = secrets_.find(target);
  if (found == secrets_.end()) return fail(OsError(os_codes::kNotFound));
  secrets_.erase(found);
  return {};
}

}  // namespace quarn::media::fake
