#pragma once
// Pictures: the checked constructor of the shared picture type, the error of
// capture and image code, the bilinear resize and the PNG encoder.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/core/image.hpp"

namespace quarn::media {

// The error of capture and image code.
class CaptureError : public VariantError<CaptureError> {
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
  // A failing platform call; its text is the call's error text.
  struct Os {
    OsError error;
    bool operator==(const Os&) const = default;
  };
  using Variant = std::variant<BufferSize, TooLarge, EmptyRect, Black, Os>;

  // Out of line, with the copies and moves, so that no caller inlines a
  // variant move (GCC 12 warns falsely about the storage of other variants).
  CaptureError(Variant variant);  // NOLINT: implicit by design
  CaptureError(OsError error);    // NOLINT: implicit by design
  CaptureError(const CaptureError& other);
  CaptureError(CaptureError&& other) noexcept;
  CaptureError& operator=(const CaptureError& other);
  CaptureError& operator=(CaptureError&& other) noexcept;
  ~CaptureError();

  const Variant& value() const { return value_; }
  bool is_black() const { return is<Black>(); }
  std::string display() const;
  bool operator==(const CaptureError& other) const;

 private:
  Variant value_;
};

using core::BgraImage;

// Takes the buffer over as a picture and makes every pixel opaque; fails when
// the size cannot be addressed or the buffer does not hold exactly
// width x height pixels.
Result<BgraImage, CaptureError> new_opaque(std::uint32_t width, std::uint32_t height,
                                           std::vector<std::uint8_t> data);

// Bilinear resize with 8-bit fixed-point weights, sampling at pixel centres
// and repeating the outermost pixels at the edges; all four bytes alike.
// A zero or unaddressable size on either side gives the empty picture.
BgraImage resize_bgra(const BgraImage& image, std::uint32_t width, std::uint32_t height);

// The picture as a PNG file of opaque 8-bit RGB pixels (alpha is ignored),
// compressed for speed. Fails with the encoder's message.
Result<std::vector<std::uint8_t>, BaseError> encode_capture(const BgraImage& image);

}  // namespace quarn::media
