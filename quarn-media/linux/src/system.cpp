#include "system.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarn::media::linux_ {
namespace {

namespace fs = std::filesystem;

// "en_GB.UTF-8@euro" -> "en-GB"; none for C, POSIX and empty locales.
std::optional<std::string> tag_of_locale(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

class LinuxSystemInfo final : public SystemInfo {
 public:
  std::vector<std::string> preferred_ui_languages() override {
    return ui_languages_from_locale([](const char* name) -> std::optional<std::string> {
      const char* value = std::getenv(name);
      if (value == nullptr) return std::nullopt;
      return std::string(value);
    });
  }

  ComputeInventory compute_inventory() override {
    ComputeInventory inventory;
    std::error_code error;
    for (fs::directory_iterator it("/dev/accel", error), end; !error && it != end;
         it.increment(error)) {
      if (it->path().filename().string().starts_with("accel")) inventory.accelerator_present = true;
    }
    // DRM cards; only some drivers (amdgpu) say how much memory is their own.
    error.clear();
    for (fs::directory_iterator it("/sys/class/drm", error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
      GraphicsAdapter adapter;
      std::ifstream vram(it->path() / "device" / "mem_info_vram_total");
      vram >> adapter.dedicated_memory;
      inventory.adapters.push_back(adapter);
    }
    return inventory;
  }

  std::optional<std::string> executable_path() override {
    std::error_code error;
    const auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path.string();
  }
};

}  // namespace

std::vector<std::string> ui_languages_from_locale(
    const std::function<std::optional<std::string>(const char*)>& variable) {
  std::vector<std::string> locales;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = variable(name); value && !value->empty()) {
      locales.push_back(*value);
      break;  // the first one set is the locale in force
    }
  }
  std::vector<std::string> tags;
  auto add = [&](std::string_view locale) {
    auto tag = tag_of_locale(locale);
    if (tag && std::find(tags.begin(), tags.end(), *tag) == tags.end()) tags.push_back(*tag);
  };
  const bool has_locale = !locales.empty() && tag_of_locale(locales.front()).has_value();
  if (auto list = variable("LANGUAGE"); list && has_locale) {
    std::string_view rest(*list);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      add(rest.substr(0, colon));
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const auto& locale : locales) add(locale);
  return tags;
}

std::shared_ptr<SystemInfo> system_info() {
  return std::make_shared<LinuxSystemInfo>();
}

}  // namespace quarn::media::linux_
