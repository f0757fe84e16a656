#pragma once
// The version resources of a Windows executable, where its product name is
// read from: the query paths to try and the UTF-16 text they give.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quarn::input::windows {

struct VersionTranslation {
  std::uint16_t language = 0;
  std::uint16_t code_page = 0;
  bool operator==(const VersionTranslation&) const = default;
};

// The query paths that give an executable's product name, best first: the
// FileDescription of every translation (the file's own, then 0409/04B0 and
// 0409/04E4, without repeats), then the ProductName of each.
std::vector<std::string> version_query_paths(std::span<const VersionTranslation> translations);

// UTF-16 (little-endian) bytes up to the first zero unit, an odd last byte
// dropped; unpaired surrogates become U+FFFD.
std::string string_from_utf16_bytes(std::span<const std::byte> bytes);

}  // namespace quarn::input::windows
