#pragma once
// Shell, language and hardware services: opening a web page (or the one
// system settings page the program links to) with the user's default handler,
// the user's preferred display languages, whether the machine has a compute
// accelerator or a graphics adapter with enough memory of its own, and the
// running program's own file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/media/desktop.hpp"

namespace quarn::media {

// The settings page where text-recognition languages are installed.
inline constexpr std::string_view kOcrLanguagesSettingsPage = "ms-settings:regionlanguage";

// The address handed to the system for `text`, or none when it may not be
// opened: the raw text holds no white space or control character and parses
// as an https address with a host (given back re-serialised), or it is
// exactly the settings page above.
std::optional<std::string> openable_address(std::string_view text);
bool is_openable_url(std::string_view text);

// Opens a checked address with the user's default handler.
class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  virtual Result<void, SystemError> launch(std::string_view address) = 0;
};

// Checks the text, then launches it; a refused text never reaches the system.
Result<void, SystemError> open_url_in_shell(UrlLauncher& launcher, std::string_view text);

struct GraphicsAdapter {
  bool software = false;
  std::uint64_t dedicated_memory = 0;  // bytes
  bool operator==(const GraphicsAdapter&) const = default;
};

struct ComputeInventory {
  bool accelerator_present = false;  // a neural or other compute accelerator
  std::vector<GraphicsAdapter> adapters;
};

inline constexpr std::uint64_t kDedicatedMemoryNeeded = std::uint64_t{1} << 30;

// True with an accelerator, or a hardware adapter with at least 1 GiB of
// dedicated memory.
bool has_capable_compute(const ComputeInventory& inventory);

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Language tags, most preferred first; empty when they cannot be read.
  virtual std::vector<std::string> preferred_ui_languages() = 0;
  // What the machine has; nothing found on any failure.
  virtual ComputeInventory compute_inventory() = 0;
  // The running program's file; none when it cannot be told.
  virtual std::optional<std::string> executable_path() = 0;
};

bool probe_compute_devices(SystemInfo& system);

}  // namespace quarn::media
