#pragma once
// A picture of screen pixels, apart from the X11 headers that read them, so
// that code judging pictures builds and is tested without them.

#include <cstdint>
#include <vector>

namespace quarn::tools {

// One 0x00RRGGBB word per pixel, row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const Picture&) const = default;
};

}  // namespace quarn::tools
