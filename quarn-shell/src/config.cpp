#include "quarn/shell/config.hpp"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace quarn::shell {

EnvironmentReader process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

Result<std::filesystem::path, ConfigError> app_data_dir(const EnvironmentReader& environment,
                                                        std::string_view identifier) {
  auto absolute = [&](std::string_view name) -> std::optional<std::filesystem::path> {
    auto value = environment(name);
    if (!value || value->empty()) return std::nullopt;
    std::filesystem::path path(*value);
    if (!path.is_absolute()) return std::nullopt;
    return path;
  };
  if (auto data_home = absolute("XDG_DATA_HOME")) return *data_home / identifier;
  if (auto home = absolute("HOME")) return *home / ".local" / "share" / identifier;
  return fail(
      ConfigError("no per-user data folder: neither XDG_DATA_HOME nor HOME is an absolute path"));
}

namespace {

// Coverage of the mark at a point of the unit square: 0 outside the rounded
// square, 1 on the blue ground, 2 on the white mark.
int mark_layer(double x, double y) {
  const double radius = 0.22;
  double cx = std::clamp(x, radius, 1.0 - radius);
  double cy = std::clamp(y, radius, 1.0 - radius);
  if (std::hypot(x - cx, y - cy) > radius) return 0;
  double ring = std::hypot(x - 0.46, y - 0.46);
  if (ring >= 0.17 && ring <= 0.29) return 2;
  // The tail of the ring, from its lower right towards the corner.
  double along = ((x - 0.58) + (y - 0.58)) / std::sqrt(2.0);
  double across = std::abs((x - 0.58) - (y - 0.58)) / std::sqrt(2.0);
  if (along >= 0.0 && along <= 0.22 && across <= 0.055) return 2;
  return 1;
}

}  // namespace

RgbaImage product_mark(int size) {
  RgbaImage image{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4)};
  constexpr int kSamples = 4;  // per axis, for smooth edges
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      int ground = 0, mark = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          double x = (px + (sx + 0.5) / kSamples) / size;
          double y = (py + (sy + 0.5) / kSamples) / size;
          int layer = mark_layer(x, y);
          ground += layer >= 1;
          mark += layer == 2;
        }
      }
      constexpr int kTotal = kSamples * kSamples;
      std::uint8_t* pixel = &image.pixels[(static_cast<std::size_t>(py) * size + px) * 4];
      if (ground == 0) continue;  // transparent
      // Blend white over the blue (#2f6feb) by the mark's share of the covered samples.
      double white = static_cast<double>(mark) / ground;
      pixel[0] = static_cast<std::uint8_t>(std::lround(0x2f + (255 - 0x2f) * white));
      pixel[1] = static_cast<std::uint8_t>(std::lround(0x6f + (255 - 0x6f) * white));
      pixel[2] = static_cast<std::uint8_t>(std::lround(0xeb + (255 - 0xeb) * white));
      pixel[3] = static_cast<std::uint8_t>(std::lround(255.0 * ground / kTotal));
    }
  }
  return image;
}

namespace {

void append_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

void append_chunk(std::string& out, std::string_view type, const std::string& data) {
  append_u32(out, static_cast<std::uint32_t>(data.size()));
  std::string body = std::string(type) + data;
  out += body;
  append_u32(out, static_cast<std::uint32_t>(
                      ::crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

}  // namespace

std::string encode_png(const RgbaImage& image) {
  std::string raw;
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  for (int y = 0; y < image.height; ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * row, row);
  }
  uLongf size = ::compressBound(raw.size());
  std::string packed(size, '\0');
  ::compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
              reinterpret_cast<const Bytef*>(raw.data()), raw.size(), Z_BEST_COMPRESSION);
  packed.resize(size);

  std::string header;
  append_u32(header, static_cast<std::uint32_t>(image.width));
  append_u32(header, static_cast<std::uint32_t>(image.height));
  header +=
      std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  std::string png("\x89PNG\r\n\x1a\n", 8);
  append_chunk(png, "IHDR", header);
  append_chunk(png, "IDAT", packed);
  append_chunk(png, "IEND", "");
  return png;
}

}  // namespace quarn::shell
