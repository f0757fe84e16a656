#pragma once
// A per-user registry hive in memory, and a simpler desktop integration that
// only records what it was asked, for tests of the program's own code.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "quarn/media/registry.hpp"

namespace quarn::media::fake {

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

class FakeDesktop final : public DesktopIntegration {
 public:
  // What it holds; set freely to script.
  std::optional<std::string> scheme_handler;  // the executable quarn:// links reach
  std::optional<std::string> autostart;       // the executable started at login
  std::optional<AutostartApproval> last_approval;
  bool light_theme = true;
  bool transparency = true;
  std::optional<SystemError> scheme_failure;
  std::optional<SystemError> autostart_failure;

  Result<void, SystemError> register_url_scheme(std::string_view executable) override;
  bool url_scheme_registered(std::string_view executable) override;
  Result<void, SystemError> set_autostart(bool enabled, std::string_view executable,
                                          AutostartApproval approval) override;
  bool read_windows_theme(std::string_view value_name) override;
};

}  // namespace quarn::media::fake
