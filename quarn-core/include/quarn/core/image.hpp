#pragma once
// The one picture type of capture, recognition and screen translation: 4 bytes
// per pixel in the order blue, green, red, alpha, rows top-down with no padding.
// A plain value; the media layer makes and checks pictures.

#include <cstdint>
#include <vector>

namespace quarn::core {

struct BgraImage {
  std::vector<std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  bool operator==(const BgraImage&) const = default;
};

}  // namespace quarn::core
