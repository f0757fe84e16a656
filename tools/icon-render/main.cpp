// quarn-icon-render <theme folder> <name> <size>...
// Writes <theme folder>/<size>x<size>/apps/<name>.png for every size.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "quarn/shell/config.hpp"

namespace {

bool write_icon(const std::filesystem::path& theme, std::string_view name, int size) {
  const auto folder = theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return false;
  const std::string png = quarn::shell::encode_png(quarn::shell::product_mark(size));
  std::ofstream out(folder / (std::string(name) + ".png"), std::ios::binary | std::ios::trunc);
  out.write(png.data(), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <theme folder> <name> <size>...\n", argv[0]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    const std::string_view text(argv[i]);
    int size = 0;
    const auto [end, parsed] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (parsed != std::errc() || end != text.data() + text.size() || size < 1 || size > 1024) {
      std::fprintf(stderr, "not an icon size: %s\n", argv[i]);
      return 2;
    }
    if (!write_icon(argv[1], argv[2], size)) {
      std::fprintf(stderr, "cannot write the %dx%d icon under %s\n", size, size, argv[1]);
      return 1;
    }
  }
  return 0;
}
