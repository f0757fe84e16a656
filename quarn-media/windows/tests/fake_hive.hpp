#pragma once
// A per-user registry hive in memory, for the tests of the registry formats.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "registry.hpp"

namespace quarn::media::windows {

class FakeRegistryHive final : public RegistryHive {
 public:
  FakeRegistryHive();

  // Scripting: a key that exists, a value to find, a failure for a key path.
  void add_key(const std::string& path);
  void put(const std::string& path, std::optional<std::string> name, RegistryValue value);
  void fail_key(const std::string& path, OsError error);  // opening or creating it fails
  void fail_set(const std::string& path, OsError error);  // setting a value in it fails

  bool has_key(const std::string& path) const;
  std::optional<RegistryValue> value(const std::string& path,
                                     const std::optional<std::string>& name) const;
  // Keys opened and not closed yet.
  int open_keys() const;

  Result<std::unique_ptr<RegistryKey>, OsError> create_key(std::string_view path) override;
  Result<std::unique_ptr<RegistryKey>, OsError> open_key(std::string_view path,
                                                         bool writable) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

struct FakeRegistryHive::State {
  using Values = std::map<std::optional<std::string>, RegistryValue>;
  mutable std::mutex mutex;
  std::map<std::string, Values> keys;
  std::map<std::string, OsError> key_failures;
  std::map<std::string, OsError> set_failures;
  int open = 0;
};

namespace fake_hive_detail {

class FakeKey final : public RegistryKey {
 public:
  FakeKey(std::shared_ptr<FakeRegistryHive::State> state, std::string path, bool writable)
      : state_(std::move(state)), path_(std::move(path)), writable_(writable) {
    std::lock_guard lock(state_->mutex);
    ++state_->open;
  }
  ~FakeKey() override {
    std::lock_guard lock(state_->mutex);
    --state_->open;
  }

  Result<void, OsError> set_value(std::optional<std::string_view> name,
                                  const RegistryValue& value) override {
    std::lock_guard lock(state_->mutex);
    if (!writable_) return fail(OsError(os_codes::kAccessDenied));
    if (auto failure = state_->set_failures.find(path_); failure != state_->set_failures.end()) {
      return fail(failure->second);
    }
    state_->keys[path_][name ? std::optional<std::string>(*name) : std::nullopt] = value;
    return {};
  }

  Result<void, OsError> delete_value(std::string_view name) override {
    std::lock_guard lock(state_->mutex);
    if (!writable_) return fail(OsError(os_codes::kAccessDenied));
    auto& values = state_->keys[path_];
    if (values.erase(std::string(name)) == 0) return fail(OsError(os_codes::kFileNotFound));
    return {};
  }

  std::optional<RegistryValue> query_value(std::optional<std::string_view> name) override {
    std::lock_guard lock(state_->mutex);
    auto& values = state_->keys[path_];
    auto found = values.find(name ? std::optional<std::string>(*name) : std::nullopt);
    if (found == values.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::shared_ptr<FakeRegistryHive::State> state_;
  std::string path_;
  bool writable_;
};

}  // namespace fake_hive_detail

inline FakeRegistryHive::FakeRegistryHive() : state_(std::make_shared<State>()) {}

inline void FakeRegistryHive::add_key(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->keys[path];
}

inline void FakeRegistryHive::put(const std::string& path, std::optional<std::string> name,
                                  RegistryValue value) {
  std::lock_guard lock(state_->mutex);
  state_->keys[path][std::move(name)] = std::move(value);
}

inline void FakeRegistryHive::fail_key(const std::string& path, OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->key_failures.insert_or_assign(path, std::move(error));
}

inline void FakeRegistryHive::fail_set(const std::string& path, OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->set_failures.insert_or_assign(path, std::move(error));
}

inline bool FakeRegistryHive::has_key(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->keys.contains(path);
}

inline std::optional<RegistryValue> FakeRegistryHive::value(
    const std::string& path, const std::optional<std::string>& name) const {
  std::lock_guard lock(state_->mutex);
  auto key = state_->keys.find(path);
  if (key == state_->keys.end()) return std::nullopt;
  auto found = key->second.find(name);
  if (found == key->second.end()) return std::nullopt;
  return found->second;
}

inline int FakeRegistryHive::open_keys() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

inline Result<std::unique_ptr<RegistryKey>, OsError> FakeRegistryHive::create_key(
    std::string_view path) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto failure = state_->key_failures.find(std::string(path));
        failure != state_->key_failures.end()) {
      return fail(failure->second);
    }
    state_->keys[std::string(path)];
  }
  return std::make_unique<fake_hive_detail::FakeKey>(state_, std::string(path), true);
}

inline Result<std::unique_ptr<RegistryKey>, OsError> FakeRegistryHive::open_key(
    std::string_view path, bool writable) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto failure = state_->key_failures.find(std::string(path));
        failure != state_->key_failures.end()) {
      return fail(failure->second);
    }
    if (!state_->keys.contains(std::string(path))) return fail(OsError(os_codes::kFileNotFound));
  }
  return std::make_unique<fake_hive_detail::FakeKey>(state_, std::string(path), writable);
}

}  // namespace quarn::media::windows
