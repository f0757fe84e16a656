#include "quarn/media/fake/desktop.hpp"

namespace quarn::media::fake {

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

ThemePreferences FakeDesktop::theme_preferences() {
  return {light_theme, transparency};
}

}  // namespace quarn::media::fake
