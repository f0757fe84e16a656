#pragma once
// Making pictures: the checked constructor of the shared picture type and the
// error of capture and image code.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/core/image.hpp"

namespace quarn::media {

// The error of capture and image code.
class CaptureError {
 public:
  struct BufferSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t needed = 0;
    std::uint64_t got = 0;
    bool operator==(const BufferSize&) const = default;
  };
  struct TooLarge {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const TooLarge&) const = default;
  };
  struct EmptyRect {
    bool operator==(const EmptyRect&) const = default;
  };
  struct Black {
    bool operator==(const Black&) const = default;
  };
  using Variant = std::variant<BufferSize, TooLarge, EmptyRect, Black>;

  CaptureError(Variant variant) : variant_(variant) {}  // NOLINT: implicit by design

  const Variant& variant() const { return variant_; }
  std::string display() const;
  bool operator==(const CaptureError&) const = default;

 private:
  Variant variant_;
};

using core::BgraImage;

// Takes the buffer over as a picture and makes every pixel opaque; fails when
// the size cannot be addressed or the buffer does not hold exactly
// width x height pixels.
Result<BgraImage, CaptureError> new_opaque(std::uint32_t width, std::uint32_t height,
                                           std::vector<std::uint8_t> data);

}  // namespace quarn::media
