#include "quarn/app/linux_platform.hpp"

#include "quarn/input/linux.hpp"
#include "quarn/media/linux/backends.hpp"

namespace quarn::app {

PlatformBackends linux_platform_backends(const std::string& display) {
  return {.input = input::linux_backend::make_backends({.display = display}),
          .media = media::linux_::make_backends({.display = display})};
}

}  // namespace quarn::app
