/*
 * Tests the BGRA picture type and the two things done with it: scaling and encoding as PNG.
 * Pictures are built byte by byte, four bytes per pixel in the order blue, green, red, alpha, and
 * the expected values are worked out by hand from the sampling rule. The PNG tests decode the file
 * again with libpng, so they compare pixels and do not depend on how the file was compressed.
 */
#include "quarn/media/image.hpp"

#include <png.h>

#include <gtest/gtest.h>

namespace quarn::media {
namespace {

// Does not check that the data fits the size, which the encoder's refusal test relies on.
BgraImage picture(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> data) {
  return BgraImage{std::move(data), width, height};
}

// One channel of a one-row picture, the other three bytes zero.
BgraImage blue_row(std::vector<std::uint8_t> blues) {
  std::vector<std::uint8_t> data;
  for (std::uint8_t blue : blues) data.insert(data.end(), {blue, 0, 0, 0});
  return picture(static_cast<std::uint32_t>(blues.size()), 1, std::move(data));
}

std::vector<std::uint8_t> blues_of(const BgraImage& image) {
  std::vector<std::uint8_t> blues;
  for (std::size_t i = 0; i < image.data.size(); i += 4) blues.push_back(image.data[i]);
  return blues;
}

// The four alphas are 0, 7, 255 and 128, so transparent, partly transparent and opaque pixels all
// end at 255.
TEST(BgraImage, NewOpaqueKeepsTheColoursAndSetsEveryAlphaTo255) {
  std::vector<std::uint8_t> pixels = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 255, 11, 12, 13, 128};
  auto image = new_opaque(2, 2, pixels);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->data, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 8, 9, 10, 255, 11,
                                                    12, 13, 255}));
}

// Zero by zero needs zero bytes, so the empty buffer has the right length.
TEST(BgraImage, TheEmptyPictureIsValid) {
  auto image = new_opaque(0, 0, {});
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(image->data.empty());
}

struct RefusedCase {
  std::uint32_t width;
  std::uint32_t height;
  std::size_t bytes;
  std::string text;
};

// The size must match exactly: one byte too many is refused just like one too few. A picture with
// no columns needs 0 bytes, so even 4 are wrong.
TEST(BgraImage, NewOpaqueRefusesABufferOfTheWrongSize) {
  const RefusedCase cases[] = {
      {2, 2, 15, "a 2\u00D72 BGRA image needs 16 bytes, got 15"},
      {2, 2, 17, "a 2\u00D72 BGRA image needs 16 bytes, got 17"},
      {0, 5, 4, "a 0\u00D75 BGRA image needs 0 bytes, got 4"},
      {1, 1, 0, "a 1\u00D71 BGRA image needs 4 bytes, got 0"},
  };
  for (const auto& c : cases) {
    auto image = new_opaque(c.width, c.height, std::vector<std::uint8_t>(c.bytes));
    ASSERT_FALSE(image.has_value()) << c.text;
    EXPECT_EQ(image.error().display(), c.text);
    EXPECT_TRUE(image.error().is<CaptureError::BufferSize>());
  }
}

// Four bytes for each of these pixels come to nearly 2^66, more than 64 bits can hold. The empty
// buffer is of the wrong length too, but the size is what gets reported.
TEST(BgraImage, NewOpaqueRefusesASizeWhoseByteCountCannotBeAddressed) {
  auto image = new_opaque(4294967295u, 4294967295u, {});
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), CaptureError(CaptureError::TooLarge{4294967295u, 4294967295u}));
  EXPECT_EQ(image.error().display(), "a 4294967295\u00D74294967295 image is too large to address");
}

TEST(CaptureError, TextsOfTheVariantsWithoutSizes) {
  EXPECT_EQ(CaptureError(CaptureError::EmptyRect{}).display(), "the capture rect is empty");
  EXPECT_EQ(CaptureError(CaptureError::Black{}).display(),
            "the captured pixels are uniformly black");
  // An operating system error shows its own text followed by the code in brackets.
  EXPECT_EQ(CaptureError(OsError(os_codes::kTimeout, "no capture frame arrived in time")).display(),
            "no capture frame arrived in time (0x800705B4)");
  EXPECT_TRUE(CaptureError(CaptureError::Black{}).is_black());
  EXPECT_FALSE(CaptureError(OsError(os_codes::kFail)).is_black());
}

struct ResizeCase {
  const char* name;
  std::vector<std::uint8_t> blues;
  std::uint32_t width;
  std::vector<std::uint8_t> expected;
};

// Target pixel i samples position (i + 0.5) * old / new - 0.5, clamped to the row, and mixes the
// two neighbours with weights out of 256. Rounding is to nearest: 255 * 64 / 256 = 63.75 gives 64,
// and 255 * 192 / 256 = 191.25 gives 191.
TEST(ResizeBgra, SamplesPixelCentresWithEightBitWeights) {
  const ResizeCase cases[] = {
      // positions -0.25, 0.25, 0.75, 1.25 clamp to 0, 0.25, 0.75, 1: weights 0, 64, 192, 0
      {"doubling two pixels", {0, 255}, 4, {0, 64, 191, 255}},
      {"one pixel repeated", {77}, 3, {77, 77, 77}},
      {"same size", {3, 200, 17, 90}, 4, {3, 200, 17, 90}},
      // positions 0.5 and 2.5: weight 128 between neighbours
      {"halving", {0, 100, 200, 255}, 2, {50, 228}},
      // 3 -> 2: positions 0.25 and 1.75, weights 64 and 192
      {"shrinking unevenly", {0, 128, 255}, 2, {32, 223}},
  };
  for (const auto& c : cases) {
    const BgraImage resized = resize_bgra(blue_row(c.blues), c.width, 1);
    EXPECT_EQ(resized.width, c.width) << c.name;
    EXPECT_EQ(resized.height, 1u) << c.name;
    EXPECT_EQ(blues_of(resized), c.expected) << c.name;
  }
}

// Alpha is mixed like the colours here; scaling does not force it to 255.
TEST(ResizeBgra, MixesRowsAndColumnsAndEveryByteAlike) {
  // 2x2 with corners 0, 255 (top) and 255, 0 (bottom) in every byte.
  BgraImage source =
      picture(2, 2, {0, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0});
  const BgraImage resized = resize_bgra(source, 4, 4);
  ASSERT_EQ(resized.data.size(), 64u);
  // Pixel (1, 1) samples (0.25, 0.25): 192*192*0 + 64*192*255 + 192*64*255 + 64*64*0.
  const std::uint8_t expected = static_cast<std::uint8_t>((2 * 64 * 192 * 255 + 0x8000) >> 16);
  const std::size_t offset = (1 * 4 + 1) * 4;
  for (int byte = 0; byte < 4; ++byte) EXPECT_EQ(resized.data[offset + byte], expected);
  EXPECT_EQ(resized.data[0], 0);                  // a corner repeats the corner pixel
  EXPECT_EQ(resized.data[(0 * 4 + 3) * 4], 255);  // top right
}

// No target pixels, no source pixels and a target too large to address all give the empty picture;
// scaling has no error to return.
TEST(ResizeBgra, DegenerateSizesGiveTheEmptyPicture) {
  const BgraImage source = blue_row({1, 2});
  for (auto [width, height] : {std::pair{0u, 3u}, {3u, 0u}}) {
    EXPECT_EQ(resize_bgra(source, width, height), BgraImage{});
  }
  EXPECT_EQ(resize_bgra(BgraImage{}, 4, 4), BgraImage{});
  EXPECT_EQ(resize_bgra(source, 4294967295u, 4294967295u), BgraImage{});
}

// Decodes a PNG file back into BGRA pixels with libpng.
BgraImage decode_png(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()), 0)
      << image.message;
  // The format is set after the header is read and before the buffer is sized, because
  // PNG_IMAGE_SIZE depends on it. Asking for BGRA makes libpng add an alpha of 255 when the file
  // has none.
  image.format = PNG_FORMAT_BGRA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which matches the layout of BgraImage.
  EXPECT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  return BgraImage{std::move(pixels), image.width, image.height};
}

// Each channel follows its own formula, so swapped channels or shifted rows would show up. The
// source alphas run from 0 to 20 and must all come back as 255.
TEST(EncodeCapture, TheFileDecodesToTheSameOpaquePixels) {
  std::vector<std::uint8_t> data;
  for (std::uint32_t i = 0; i < 7 * 3; ++i) {
    data.insert(data.end(), {static_cast<std::uint8_t>(i * 11), static_cast<std::uint8_t>(i * 3),
                             static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i)});
  }
  const BgraImage source = picture(7, 3, data);
  auto png = encode_capture(source);
  ASSERT_TRUE(png.has_value()) << png.error().display();
  // These eight bytes are the PNG signature.
  EXPECT_EQ(std::vector<std::uint8_t>(png->begin(), png->begin() + 8),
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
  BgraImage expected = source;
  for (std::size_t alpha = 3; alpha < expected.data.size(); alpha += 4) expected.data[alpha] = 255;
  EXPECT_EQ(decode_png(*png), expected);
}

// With alpha 0 the colours must still survive, so they may not be multiplied by alpha on the way.
TEST(EncodeCapture, OnePixelIgnoresItsAlpha) {
  auto png = encode_capture(picture(1, 1, {10, 20, 30, 0}));
  ASSERT_TRUE(png.has_value());
  EXPECT_EQ(decode_png(*png), picture(1, 1, {10, 20, 30, 255}));
}

TEST(EncodeCapture, RefusesPicturesItCannotEncode) {
  EXPECT_EQ(error_text(encode_capture(BgraImage{})), "a PNG picture needs at least one pixel");
  // Two by two pixels need 16 bytes and only 3 are given, so the encoder has to compare lengths
  // before reading.
  EXPECT_EQ(error_text(encode_capture(picture(2, 2, {1, 2, 3}))),
            "the picture's buffer does not match its size");
}

}  // namespace
}  // namespace quarn::media
