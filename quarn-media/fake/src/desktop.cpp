#include "quarn/media/fake/desktop.hpp"

namespace quarn::media::fake {
namespace {

// Counts a call once it is over, its effect included.
struct Counted {
  std::atomic<int>& count;
  ~Counted() { count.fetch_add(1, std::memory_order_release); }
};

}  // namespace

Result<void, SystemError> FakeDesktop::register_url_scheme(std::string_view executable) {
  if (before_registering) before_registering();
  Counted counted{registrations_done};
  if (scheme_failure) return fail(*scheme_failure);
  scheme_handler = std::string(executable);
  return {};
}

bool FakeDesktop::url_scheme_registered(std::string_view executable) {
  Counted counted{checks_done};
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

AutostartEntry FakeDesktop::autostart_entry(std::string_view executable) {
  if (!autostart) return AutostartEntry::absent;
  if (*autostart == executable) return AutostartEntry::this_program;
  return autostart == gone_program ? AutostartEntry::missing_program
                                   : AutostartEntry::another_program;
}

ThemePreferences FakeDesktop::theme_preferences() {
  return {light_theme, transparency};
}

}  // namespace quarn::media::fake
