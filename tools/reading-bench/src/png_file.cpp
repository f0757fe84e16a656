#include "png_file.hpp"

#include <png.h>

#include <cstring>

namespace quarn::tools {

bool write_png(const Picture& picture, const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_BGRA;  // 0x00RRGGBB words on a little-endian machine
  std::vector<std::uint32_t> opaque(picture.pixels);
  for (auto& pixel : opaque) pixel |= 0xff000000u;
  const bool written =
      png_image_write_to_file(&image, path.c_str(), 0, opaque.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return written;
}

}  // namespace quarn::tools
