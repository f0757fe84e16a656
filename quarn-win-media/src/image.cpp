/*
 * Builds, rescales and encodes pictures of four bytes per pixel, blue first. new_opaque ties the
 * buffer's length to width times height before it makes a picture. resize_bgra blends source
 * pixels with weights that sample_taps works out once per column and row. encode_capture checks a
 * picture and hands it to encode_rows, which drives libpng; the PNG bytes and any error text come
 * back through one PngOutput that the callbacks reach by pointer.
 */
#include "quarn/media/image.hpp"

#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>

#include <fmt/format.h>

namespace quarn::media {
namespace {

// Past this pixel count the byte count of a picture would not fit 64 bits.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 62;

// Visitor for CaptureError::display. std::visit needs an overload for each alternative, so a new
// error kind does not compile until it has a text here.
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
  std::string operator()(const CaptureError::Os& e) const { return e.error.display(); }
};

// Where one destination column or row samples the source: the two source
// indices (already multiplied by the step) and the weight of the second.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t weight = 0;  // 0..256
};

// Maps the centre of each target pixel back into the source, hence the two halves. Shrinking 4 to
// 2 gives positions 0.5 and 2.5, so pairs 0,1 and 2,3 at weight 128. Only two source pixels are
// blended per axis, so shrinking 8 to 2 reads 1,2 and 5,6 and skips the rest. The source must not
// be 0, or source - 1 wraps around.
std::vector<Tap> sample_taps(std::uint32_t source, std::uint32_t target, std::uint32_t step) {
  std::vector<Tap> taps(target);
  const double ratio = static_cast<double>(source) / static_cast<double>(target);
  const double last = static_cast<double>(source - 1);
  for (std::uint32_t i = 0; i < target; ++i) {
    const double position = ratio * (static_cast<double>(i) + 0.5) - 0.5;
    // Outer pixels can map outside the source: growing 2 to 4 starts at -0.25 and ends at 1.25,
    // which become 0 and 1.
    const double clamped = std::min(std::max(position, 0.0), last);
    const auto first = static_cast<std::uint32_t>(std::floor(clamped));
    // At the last source pixel both taps name the same one, so the blend never reads past the
    // edge.
    const std::uint32_t second = std::min(first + 1, source - 1);
    const auto weight = static_cast<std::uint32_t>(std::round((clamped - first) * 256.0));
    taps[i] = {first * step, second * step, weight};
  }
  return taps;
}

// libpng reports errors by longjmp, so the encoder keeps no C++ object with a
// destructor between setjmp and the calls that may jump; the output vector
// lives in the caller.
struct PngOutput {
  std::vector<std::uint8_t>* bytes;
  char message[200];
};

void write_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  output->bytes->insert(output->bytes->end(), data, data + length);
}

// Must be given although it does nothing: with a null flush function libpng falls back to its own,
// which treats the io pointer as a FILE.
void flush_nothing(png_structp) {}

// libpng does not allow an error handler to return, so this jumps back to the setjmp in
// encode_rows. The text is copied first, cut to fit the array, because it is read after the
// encoder is destroyed.
void record_error(png_structp png, png_const_charp message) {
  auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(output->message, sizeof output->message, "%s", message);
  png_longjmp(png, 1);
}

// Without a handler libpng would print its warnings to stderr.
void ignore_warning(png_structp, png_const_charp) {}

bool encode_rows(const BgraImage& image, PngOutput* output) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, output, record_error, ignore_warning);
  if (png == nullptr) {
    std::snprintf(output->message, sizeof output->message, "the PNG encoder could not start");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::snprintf(output->message, sizeof output->message, "the PNG encoder could not start");
    return false;
  }
  // Errors from the calls below land here a second time. Both png and info were set before setjmp
  // and are not changed until the final destroy, so their values still hold after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, output, write_bytes, flush_nothing);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Screen pictures are large and short-lived: the fastest deflate level and
  // one cheap filter keep the encoding well inside a frame's time.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // Rows come in as blue, green, red and a fourth byte while the file stores RGB, so libpng swaps
  // the colours and steps four bytes per pixel.
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // the input's fourth byte is dropped
  const std::size_t stride = std::size_t{image.width} * 4;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    png_write_row(png, const_cast<png_bytep>(image.data.data() + row * stride));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::string CaptureError::display() const {
  return std::visit(DisplayText{}, variant_);
}

Result<BgraImage, CaptureError> new_opaque(std::uint32_t width, std::uint32_t height,
                                           std::vector<std::uint8_t> data) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // Below this limit the multiplication by 4 cannot wrap. The product itself fits too, as two
  // 32-bit factors stay under 2^64.
  if (pixels >= kMaxPixels) return fail(CaptureError(CaptureError::TooLarge{width, height}));
  const std::uint64_t needed = pixels * 4;
  // The match is exact, so padded rows are refused: 2 x 2 pixels need 16 bytes, no more and no
  // fewer. A zero width or height passes with an empty buffer.
  if (data.size() != needed) {
    return fail(CaptureError(CaptureError::BufferSize{width, height, needed, data.size()}));
  }
  for (std::size_t alpha = 3; alpha < data.size(); alpha += 4) data[alpha] = 255;
  return BgraImage{std::move(data), width, height};
}

BgraImage resize_bgra(const BgraImage& image, std::uint32_t width, std::uint32_t height) {
  if (width == 0 || height == 0 || image.width == 0 || image.height == 0 ||
      std::uint64_t{width} * height >= kMaxPixels) {
    return {};
  }
  // Columns step by 4 bytes and rows by a whole line, so the taps are byte offsets that can be
  // added straight to the pointers.
  const std::vector<Tap> columns = sample_taps(image.width, width, 4);
  const std::vector<Tap> rows = sample_taps(image.height, height, image.width * 4);
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  const std::uint8_t* source = image.data.data();
  std::uint8_t* target = out.data();
  for (const Tap& row : rows) {
    const std::uint8_t* top = source + row.first;
    const std::uint8_t* bottom = source + row.second;
    const std::uint32_t wy = row.weight;
    for (const Tap& column : columns) {
      const std::uint32_t wx = column.weight;
      // The four weights always sum to 256 x 256 = 65536. With wx 64 and wy 128 they are 24576,
      // 8192, 24576 and 8192.
      const std::uint32_t w00 = (256 - wx) * (256 - wy);
      const std::uint32_t w10 = wx * (256 - wy);
      const std::uint32_t w01 = (256 - wx) * wy;
      const std::uint32_t w11 = wx * wy;
      const std::uint8_t* p00 = top + column.first;
      const std::uint8_t* p10 = top + column.second;
      const std::uint8_t* p01 = bottom + column.first;
      const std::uint8_t* p11 = bottom + column.second;
      for (int byte = 0; byte < 4; ++byte) {
        // Adding 0x8000 rounds to nearest before the shift divides by 65536. The largest sum, 255
        // x 65536 + 32768, fits 32 bits and shifts down to 255.
        target[byte] = static_cast<std::uint8_t>(
            (w00 * p00[byte] + w10 * p10[byte] + w01 * p01[byte] + w11 * p11[byte] + 0x8000) >> 16);
      }
      target += 4;
    }
  }
  return BgraImage{std::move(out), width, height};
}

Result<std::vector<std::uint8_t>, BaseError> encode_capture(const BgraImage& image) {
  if (image.width == 0 || image.height == 0) {
    return fail(BaseError("a PNG picture needs at least one pixel"));
  }
  // encode_rows walks the buffer by width and height alone, so a shorter one would be read past
  // its end.
  if (image.data.size() != std::uint64_t{image.width} * image.height * 4) {
    return fail(BaseError("the picture's buffer does not match its size"));
  }
  std::vector<std::uint8_t> bytes;
  // Only a first guess at the compressed size; the vector grows when the PNG needs more.
  bytes.reserve(image.data.size() / 8 + 1024);
  PngOutput output{&bytes, {}};
  if (!encode_rows(image, &output)) return fail(BaseError(output.message));
  return bytes;
}

}  // namespace quarn::media
