/*
 * Checks new_opaque, which turns a width, a height and a BGRA byte buffer into an opaque image or
 * a CaptureError. The tests cover accepted buffers, buffers of the wrong length and sizes too big
 * to count. They pin the display texts exactly, so rewording an error means updating them here.
 */
#include "quarn/media/image.hpp"

#include <gtest/gtest.h>

namespace quarn::media {
namespace {

TEST(BgraImage, NewOpaqueKeepsTheColoursAndSetsEveryAlphaTo255) {
  std::vector<std::uint8_t> pixels = {1, 2, 3, 0, 4, 5, 6, 7, 8, 9, 10, 255, 11, 12, 13, 128};
  auto image = new_opaque(2, 2, pixels);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 2u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->data, (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 8, 9, 10, 255, 11,
                                                    12, 13, 255}));
}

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

TEST(BgraImage, NewOpaqueRefusesABufferOfTheWrongSize) {
  // A pixel takes 4 bytes, so 2 by 2 needs 2 * 2 * 4 = 16; 15 and 17 miss that by one on either
  // side.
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
    EXPECT_TRUE(std::holds_alternative<CaptureError::BufferSize>(image.error().variant()));
  }
}

TEST(BgraImage, NewOpaqueRefusesASizeWhoseByteCountCannotBeAddressed) {
  // The byte count, 4294967295 * 4294967295 * 4, is close to 2^66 and overflows 64 bits. The empty
  // buffer has the wrong length too, yet TooLarge must be reported.
  auto image = new_opaque(4294967295u, 4294967295u, {});
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error(), CaptureError(CaptureError::TooLarge{4294967295u, 4294967295u}));
  EXPECT_EQ(image.error().display(), "a 4294967295\u00D74294967295 image is too large to address");
}

TEST(CaptureError, TextsOfTheVariantsWithoutFields) {
  EXPECT_EQ(CaptureError(CaptureError::EmptyRect{}).display(), "the capture rect is empty");
  EXPECT_EQ(CaptureError(CaptureError::Black{}).display(),
            "the captured pixels are uniformly black");
}

}  // namespace
}  // namespace quarn::media
