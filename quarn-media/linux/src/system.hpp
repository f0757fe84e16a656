#pragma once
// Display languages from the POSIX locale variables, the compute devices the
// kernel shows (accelerators in /dev/accel, graphics memory in sysfs), and
// the program's file as /proc/self/exe names it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quarn/media/system.hpp"

namespace quarn::media::linux_ {

// The language tags of LANGUAGE (a colon list), then of the locale in force
// (the first of LC_ALL, LC_MESSAGES and LANG that is set), without repeats:
// "en_GB.UTF-8" gives "en-GB"; the C and POSIX locales give nothing, and
// LANGUAGE counts only with a real locale, as in gettext.
std::vector<std::string> ui_languages_from_locale(
    const std::function<std::optional<std::string>(const char*)>& variable);

std::shared_ptr<SystemInfo> system_info();

}  // namespace quarn::media::linux_
