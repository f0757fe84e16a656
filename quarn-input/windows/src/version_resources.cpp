#include "version_resources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

#include "quarn/base/utf8.hpp"

namespace quarn::input::windows {

std::vector<std::string> version_query_paths(std::span<const VersionTranslation> translations) {
  std::vector<VersionTranslation> candidates;
  auto add = [&](VersionTranslation translation) {
    if (std::find(candidates.begin(), candidates.end(), translation) == candidates.end()) {
      candidates.push_back(translation);
    }
  };
  for (const VersionTranslation& translation : translations) add(translation);
  add({0x0409, 0x04B0});
  add({0x0409, 0x04E4});

  std::vector<std::string> paths;
  for (std::string_view name : {"FileDescription", "ProductName"}) {
    for (const VersionTranslation& candidate : candidates) {
      paths.push_back(fmt::format("\\StringFileInfo\\{:04x}{:04x}\\{}", candidate.language,
                                  candidate.code_page, name));
    }
  }
  return paths;
}

std::string string_from_utf16_bytes(std::span<const std::byte> bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(std::to_integer<unsigned>(bytes[i]) |
                                            (std::to_integer<unsigned>(bytes[i + 1]) << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return text::from_utf16(units);
}

}  // namespace quarn::input::windows
