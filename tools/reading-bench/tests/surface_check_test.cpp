#include "surface_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quarn::tools {
namespace {

constexpr int kSide = 120, kTall = 30;
const PictureBox kAll{0, 0, kSide, kTall};

Picture plain_picture(std::uint32_t colour) {
  return Picture{kSide, kTall, std::vector<std::uint32_t>(kSide * kTall, colour)};
}

// Strokes like a line of small text: columns of ink with gaps, over a
// share of the box's width.
Picture with_strokes(std::uint32_t background, std::uint32_t ink, double share) {
  Picture picture = plain_picture(background);
  const int end = int(kSide * share);
  for (int x = 4; x < end; ++x) {
    if (x % 3 == 0) continue;
    for (int y = 10; y < 20; ++y) picture.pixels[std::size_t(y) * kSide + x] = ink;
  }
  return picture;
}

TEST(SurfaceCheck, TheBrightnessOfABoxWeighsTheColoursAsTheEyeDoes) {
  struct Case {
    std::uint32_t colour;
    double brightness;
  };
  for (const Case& c : {Case{0xffffff, 255.0}, Case{0x000000, 0.0}, Case{0xb8b8b8, 184.0},
                        Case{0xff0000, 76.0}, Case{0x00ff00, 150.0}, Case{0x0000ff, 29.0}}) {
    EXPECT_NEAR(mean_brightness(plain_picture(c.colour), kAll), c.brightness, 0.5)
        << std::hex << c.colour;
  }
  // Half white, half black: the mean of the part inside the picture.
  Picture halves = plain_picture(0xffffff);
  for (int y = 0; y < kTall; ++y) {
    for (int x = kSide / 2; x < kSide; ++x) halves.pixels[std::size_t(y) * kSide + x] = 0;
  }
  EXPECT_NEAR(mean_brightness(halves, kAll), 127.5, 0.5);
  EXPECT_NEAR(mean_brightness(halves, {kSide / 2, 0, kSide, kTall}), 0.0, 0.5);
  EXPECT_EQ(mean_brightness(halves, {kSide + 5, 0, 10, 10}), 0.0);
}

TEST(SurfaceCheck, ThePixelsOffALevelAreCountedAsAShare) {
  struct Case {
    const char* name;
    Picture picture;
    double low, high;  // the share expected
  };
  const Case cases[] = {
      {"all veiled", plain_picture(0xb8b8b8), 0.0, 0.0},
      {"veiled within the tolerance", plain_picture(0xc4c4c4), 0.0, 0.0},
      {"white", plain_picture(0xffffff), 1.0, 1.0},
      {"a frame's trace over the veil", with_strokes(0xb8b8b8, 0x2f6feb, 0.7), 0.1, 0.3},
  };
  for (const Case& c : cases) {
    const double off = share_off(c.picture, kAll, 184.0, 16.0);
    EXPECT_GE(off, c.low) << c.name;
    EXPECT_LE(off, c.high) << c.name;
  }
}

TEST(SurfaceCheck, TextIsInkOnAPlainBackgroundNotAnEmptyOrNoisyBox) {
  struct Case {
    const char* name;
    Picture picture;
    bool text;
  };
  Picture noise = plain_picture(0);
  for (std::size_t i = 0; i < noise.pixels.size(); ++i)
    noise.pixels[i] = (i * 2654435761u) & 0xffffff;
  const Case cases[] = {
      {"dark text on a light bubble", with_strokes(0xfaf9f6, 0x5f646a, 0.7), true},
      {"light text on a dark bubble", with_strokes(0x24262a, 0xd0d4da, 0.7), true},
      {"an empty bubble", plain_picture(0xfaf9f6), false},
      {"a black window", plain_picture(0x000000), false},
      {"a faint smudge", with_strokes(0xfaf9f6, 0xe8e8e8, 0.7), false},
      {"one short stroke", with_strokes(0xfaf9f6, 0x5f646a, 0.06), false},
      {"noise", noise, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shows_text(c.picture, kAll), c.text) << c.name;
}

TEST(SurfaceCheck, AToastShowsItsTextFromItsFirstPictureWithItToItsLast) {
  struct Case {
    const char* name;
    std::vector<ToastSample> samples;
    std::optional<long> from;
    long text_ms;
    int gaps;
  };
  const Case cases[] = {
      {"never", {{0, false}, {10, false}}, std::nullopt, 0, 0},
      {"blank first, then text to the end",
       {{0, false}, {40, false}, {80, true}, {900, true}, {1700, true}},
       80,
       1620,
       0},
      {"text that went blank for a while",
       {{0, true}, {500, false}, {700, false}, {1600, true}},
       0,
       1600,
       2},
      {"blank at the end, as the window went",
       {{0, true}, {1600, true}, {1610, false}},
       0,
       1600,
       0},
  };
  for (const Case& c : cases) {
    const ToastTimeline timeline = toast_timeline(c.samples);
    EXPECT_EQ(timeline.text_from_ms, c.from) << c.name;
    EXPECT_EQ(timeline.text_ms, c.text_ms) << c.name;
    EXPECT_EQ(timeline.gaps, c.gaps) << c.name;
  }
}

}  // namespace
}  // namespace quarn::tools
