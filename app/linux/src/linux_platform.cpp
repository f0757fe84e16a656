#include "quarn/app/linux_platform.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "quarn/input/linux.hpp"
#include "quarn/media/linux/backends.hpp"

namespace quarn::app {
namespace {

// QUARN_RECOGNITION_HOLD_MS holds every recognition so many milliseconds:
// the desktop tests use it to make reads slow. Unset, empty or no number:
// no hold.
std::chrono::milliseconds recognition_hold_from_environment() {
  const char* value = std::getenv("QUARN_RECOGNITION_HOLD_MS");
  if (!value) return {};
  const std::string_view text(value);
  int ms = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc() || end != text.data() + text.size() || ms < 0) return {};
  return std::chrono::milliseconds(ms);
}

}  // namespace

PlatformBackends linux_platform_backends(const std::string& display) {
  return {.input = input::linux_backend::make_backends({.display = display}),
          .media = media::linux_::make_backends(
              {.display = display, .recognition_hold = recognition_hold_from_environment()})};
}

}  // namespace quarn::app
