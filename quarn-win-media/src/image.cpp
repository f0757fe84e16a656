#include "quarn/media/image.hpp"

#include <fmt/format.h>

namespace quarn::media {
namespace {

// Past this pixel count the byte count of a picture would not fit 64 bits.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 62;

struct DisplayText {
  std::string operator()(const CaptureError::BufferSize& e) const {
    return fmt::format("a {}\u00D7{} BGRA image needs {} bytes, got {}", e.width, e.height,
                       e.needed, e.got);
  }
  std::string operator()(const CaptureError::TooLarge& e) const {
    return fmt::format("a {}\u00D7{} image is too large to address", e.width, e.height);
  }
  std::string operator()(const CaptureError::EmptyRect&) const {
    return "the capture rect is empty";
  }
  std::string operator()(const CaptureError::Black&) const {
    return "the captured pixels are uniformly black";
  }
};

}  // namespace

std::string CaptureError::display() const {
  return std::visit(DisplayText{}, variant_);
}

Result<BgraImage, CaptureError> new_opaque(std::uint32_t width, std::uint32_t height,
                                           std::vector<std::uint8_t> data) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels >= kMaxPixels) return fail(CaptureError(CaptureError::TooLarge{width, height}));
  const std::uint64_t needed = pixels * 4;
  if (data.size() != needed) {
    return fail(CaptureError(CaptureError::BufferSize{width, height, needed, data.size()}));
  }
  for (std::size_t alpha = 3; alpha < data.size(); alpha += 4) data[alpha] = 255;
  return BgraImage{std::move(data), width, height};
}

}  // namespace quarn::media
