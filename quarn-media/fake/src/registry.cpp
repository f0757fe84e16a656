#include "quarn/media/fake/registry.hpp"

namespace quarn::media::fake {

struct FakeRegistryHive::State {
  using Values = std::map<std::optional<std::string>, RegistryValue>;
  mutable std::mutex mutex;
  std::map<std::string, Values> keys;
  std::map<std::string, OsError> key_failures;
  std::map<std::string, OsError> set_failures;
  int open = 0;
};

namespace {

class Key final : public RegistryKey {
 public:
  Key(std::shared_ptr<FakeRegistryHive::State> state, std::string path, bool writable)
      : state_(std::move(state)), path_(std::move(path)), writable_(writable) {
    std::lock_guard lock(state_->mutex);
    ++state_->open;
  }
  ~Key() override {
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

}  // namespace

FakeRegistryHive::FakeRegistryHive() : state_(std::make_shared<State>()) {}

void FakeRegistryHive::add_key(const std::string& path) {
  std::lock_guard lock(state_->mutex);
  state_->keys[path];
}

void FakeRegistryHive::put(const std::string& path, std::optional<std::string> name,
                           RegistryValue value) {
  std::lock_guard lock(state_->mutex);
  state_->keys[path][std::move(name)] = std::move(value);
}

void FakeRegistryHive::fail_key(const std::string& path, OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->key_failures.insert_or_assign(path, std::move(error));
}

void FakeRegistryHive::fail_set(const std::string& path, OsError error) {
  std::lock_guard lock(state_->mutex);
  state_->set_failures.insert_or_assign(path, std::move(error));
}

bool FakeRegistryHive::has_key(const std::string& path) const {
  std::lock_guard lock(state_->mutex);
  return state_->keys.contains(path);
}

std::optional<RegistryValue> FakeRegistryHive::value(const std::string& path,
                                                     const std::optional<std::string>& name) const {
  std::lock_guard lock(state_->mutex);
  auto key = state_->keys.find(path);
  if (key == state_->keys.end()) return std::nullopt;
  auto found = key->second.find(name);
  if (found == key->second.end()) return std::nullopt;
  return found->second;
}

int FakeRegistryHive::open_keys() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

Result<std::unique_ptr<RegistryKey>, OsError> FakeRegistryHive::create_key(std::string_view path) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto failure = state_->key_failures.find(std::string(path));
        failure != state_->key_failures.end()) {
      return fail(failure->second);
    }
    state_->keys[std::string(path)];
  }
  return std::make_unique<Key>(state_, std::string(path), true);
}

Result<std::unique_ptr<RegistryKey>, OsError> FakeRegistryHive::open_key(std::string_view path,
                                                                         bool writable) {
  {
    std::lock_guard lock(state_->mutex);
    if (auto failure = state_->key_failures.find(std::string(path));
        failure != state_->key_failures.end()) {
      return fail(failure->second);
    }
    if (!state_->keys.contains(std::string(path))) return fail(OsError(os_codes::kFileNotFound));
  }
  return std::make_unique<Key>(state_, std::string(path), writable);
}

Result<void, SystemError> FakeDesktop::register_url_scheme(std::string_view executable) {
  if (scheme_failure) return fail(*scheme_failure);
  scheme_handler = std::string(executable);
  return {};
}

bool FakeDesktop::url_scheme_registered(std::string_view executable) {
  return scheme_handler && *scheme_handler == executable;
}

Result<void, SystemError> FakeDesktop::set_autostart(bool enabled, std::string_view executable,
                                                     AutostartApproval approval) {
  if (autostart_failure) return fail(*autostart_failure);
  last_approval = approval;
  if (enabled) {
    autostart = std::string(executable);
  } else {
    autostart.reset();
  }
  return {};
}

bool FakeDesktop::read_windows_theme(std::string_view value_name) {
  if (value_name == "AppsUseLightTheme") return light_theme;
  if (value_name == "EnableTransparency") return transparency;
  return true;
}

}  // namespace quarn::media::fake
