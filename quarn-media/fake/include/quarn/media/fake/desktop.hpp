#pragma once
// A desktop integration that only records what it was asked, for tests of
// the program's own code.

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "quarn/media/desktop.hpp"

namespace quarn::media::fake {

class FakeDesktop final : public DesktopIntegration {
 public:
  // What it holds; set freely to script.
  std::optional<std::string> scheme_handler;  // the executable quarn:// links reach
  std::optional<std::string> autostart;       // the executable started at login
  std::optional<std::string> gone_program;    // an executable that no longer exists
  std::optional<AutostartApproval> last_approval;
  bool light_theme = true;
  bool transparency = true;
  std::optional<SystemError> scheme_failure;
  std::optional<SystemError> autostart_failure;
  // Runs first in each registration, e.g. to hold it up. The checks and
  // registrations finished are counted after their effect, so that a test
  // on another thread may read scheme_handler once it sees the count.
  std::function<void()> before_registering;
  std::atomic<int> checks_done{0};
  std::atomic<int> registrations_done{0};

  Result<void, SystemError> register_url_scheme(std::string_view executable) override;
  bool url_scheme_registered(std::string_view executable) override;
  Result<void, SystemError> set_autostart(bool enabled, std::string_view executable,
                                          AutostartApproval approval) override;
  AutostartEntry autostart_entry(std::string_view executable) override;
  ThemePreferences theme_preferences() override;
};

}  // namespace quarn::media::fake
