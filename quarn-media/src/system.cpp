/*
 * Decides which addresses may be handed to the system's launcher, and whether the machine has a
 * graphics or accelerator device worth using for computation.
 */
#include "quarn/media/system.hpp"

#include "quarn/base/url.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::media {

// The settings page must match exactly. Anything else must parse as launchable https, and the
// parsed address is returned, so the launcher gets that form and not the caller's text.
std::optional<std::string> openable_address(std::string_view text) {
  if (text == kOcrLanguagesSettingsPage) return std::string(text);
  auto address = url::launchable_https(text);
  if (!address) return std::nullopt;
  return address->href();
}

bool is_openable_url(std::string_view text) {
  return openable_address(text).has_value();
}

Result<void, SystemError> open_url_in_shell(UrlLauncher& launcher, std::string_view text) {
  auto address = openable_address(text);
  if (!address) return fail(SystemError(SystemError::NotWebOrSettingsUrl{}));
  return launcher.launch(*address);
}

bool has_capable_compute(const ComputeInventory& inventory) {
  if (inventory.accelerator_present) return true;
  for (const GraphicsAdapter& adapter : inventory.adapters) {
    if (!adapter.software && adapter.dedicated_memory >= kDedicatedMemoryNeeded) return true;
  }
  return false;
}

bool probe_compute_devices(SystemInfo& system) {
  return has_capable_compute(system.compute_inventory());
}

}  // namespace quarn::media
