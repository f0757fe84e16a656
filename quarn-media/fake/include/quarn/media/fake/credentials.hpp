#pragma once
// A secret store in memory (never on disk) with failures to inject. Safe to
// share between threads.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/media/credentials.hpp"

namespace quarn::media::fake {

class FakeSecretStore final : public SecretStore {
 public:
  explicit FakeSecretStore(std::string name = "Credential Manager") : name_(std::move(name)) {}

  // Scripting.
  void put(const std::string& target, std::vector<std::uint8_t> secret);
  void fail_reads(std::optional<OsError> error);
  void fail_writes(std::optional<OsError> error);
  void fail_erases(std::optional<OsError> error);

  std::optional<std::vector<std::uint8_t>> stored(const std::string& target) const;
  // Calls that reached the store (read, write, erase together).
  int calls() const;

  std::string display_name() const override { return name_; }
  Result<std::vector<std::uint8_t>, OsError> read(std::string_view target) override;
  Result<void, OsError> write(std::string_view target,
                              std::span<const std::uint8_t> secret) override;
  Result<void, OsError> erase(std::string_view target) override;

 private:
  std::string name_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::uint8_t>, std::less<>> secrets_;
  std::optional<OsError> read_failure_, write_failure_, erase_failure_;
  int calls_ = 0;
};

}  // namespace quarn::media::fake
