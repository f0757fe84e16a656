#include "first_paint.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace quarn::tools {
namespace {

constexpr std::uint32_t kCard = 0xfaf9f6;  // the panel's light card
constexpr std::uint32_t kInk = 0x5f646a;   // secondary text on it
constexpr int kWidth = 80, kHeight = 60;
const PictureBox kWordBox{10, 32, 48, 16};     // the marked word
const PictureBox kHeadwordBox{10, 6, 48, 16};  // the word on top

std::uint32_t mix(std::uint32_t from, std::uint32_t to, double amount) {
  std::uint32_t mixed = 0;
  for (int shift : {16, 8, 0}) {
    const double a = (from >> shift) & 0xff, b = (to >> shift) & 0xff;
    mixed |= std::uint32_t(a + (b - a) * amount + 0.5) << shift;
  }
  return mixed;
}

Picture card() {
  return Picture{kWidth, kHeight, std::vector<std::uint32_t>(kWidth * kHeight, kCard)};
}

// Strokes of a made-up word inside a box, `down` pixels lower, at
// `strength` (0 absent, 1 fully drawn); `seed` picks the word.
void draw_word(Picture& picture, unsigned seed, double strength, int down = 0,
               const PictureBox& box = kWordBox) {
  unsigned state = seed;
  for (int x = box.x + 2; x < box.x + box.width - 2; ++x) {
    state = state * 1103515245u + 12345u;
    if ((state >> 16) % 3 == 0) continue;  // a gap between strokes
    const int top = box.y + 3 + int((state >> 20) % 4), bottom = box.y + 12;
    for (int y = top; y < bottom; ++y) {
      std::uint32_t& pixel = picture.pixels[std::size_t(y + down) * kWidth + x];
      pixel = mix(pixel, kInk, strength);
    }
  }
}

// The whole panel at `opacity` over the black that a window without a
// compositor shows where it is transparent.
Picture faded(Picture picture, double opacity) {
  for (std::uint32_t& pixel : picture.pixels) pixel = mix(0, pixel, opacity);
  return picture;
}

Picture with_word(unsigned seed, double strength, int down = 0) {
  Picture picture = card();
  draw_word(picture, seed, strength, down);
  return picture;
}

// A loading bar across the word's line, darker to the right as its shimmer is.
Picture skeleton() {
  Picture picture = card();
  for (int y = kWordBox.y + 4; y < kWordBox.y + 14; ++y) {
    for (int x = 4; x < kWidth - 4; ++x) {
      std::uint32_t& pixel = picture.pixels[std::size_t(y) * kWidth + x];
      pixel = mix(kCard, 0x14181c, 0.09 + 0.07 * x / kWidth);
    }
  }
  return picture;
}

TEST(FirstPaint, TellsThePaintedWordFromWhatStandsInItsPlace) {
  const Picture reference = with_word(7, 1.0);
  struct Case {
    const char* what;
    Picture picture;
    bool painting;
  };
  const Case cases[] = {
      {"the empty card", card(), false},
      {"the card still fading in", faded(card(), 0.3), false},
      {"a loading bar in the word's place", skeleton(), false},
      {"another word in its place", with_word(99, 1.0), false},
      {"the word drawn in full", with_word(7, 1.0), true},
      {"the word at 5% of its ink on a card at 40%", faded(with_word(7, 0.05), 0.4), true},
      {"the word 4 pixels low, as the entry starts it", faded(with_word(7, 0.3, 4), 0.2), true},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(paints(each.picture, reference, kWordBox), each.painting) << each.what;
  }
}

TEST(FirstPaint, FindsTheFirstPicturePaintingTheWord) {
  const Picture reference = with_word(7, 1.0);
  const Picture empty = faded(card(), 0.5), loading = faded(skeleton(), 0.8),
                faint = faded(with_word(7, 0.1, 2), 0.9), full = reference;
  const std::vector<const Picture*> pictures{&empty, &loading, &faint, &full};
  EXPECT_EQ(first_picture_painting(pictures, 0, reference, kWordBox), 2u);
  EXPECT_EQ(first_picture_painting(pictures, 3, reference, kWordBox), 3u);
  EXPECT_EQ(first_picture_painting(pictures, 4, reference, kWordBox), std::nullopt);
}

TEST(FirstPaint, TellsThePreviousPanelByItsHeadword) {
  // Both panels hold the marked word; their headwords differ.
  const auto panel = [](unsigned headword, double strength) {
    Picture picture = with_word(7, strength);
    draw_word(picture, headword, strength, 0, kHeadwordBox);
    return picture;
  };
  const Picture reference = panel(11, 1.0);
  const Picture previous = panel(23, 1.0), fresh = faded(panel(11, 0.5), 0.3);
  EXPECT_TRUE(paints(previous, reference, kWordBox));
  EXPECT_FALSE(paints(previous, reference, kHeadwordBox));
  EXPECT_TRUE(paints(fresh, reference, kHeadwordBox));
}

TEST(FirstPaint, NeedsGlyphsInTheReferenceBox) {
  const Picture blank = card(), word = with_word(7, 1.0);
  EXPECT_EQ(first_picture_painting({&word}, 0, blank, kWordBox), std::nullopt);
  const PictureBox outside{kWidth - 10, kHeight - 10, 20, 20};
  EXPECT_EQ(first_picture_painting({&word}, 0, word, outside), std::nullopt);
}

}  // namespace
}  // namespace quarn::tools
