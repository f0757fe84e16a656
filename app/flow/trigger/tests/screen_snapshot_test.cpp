#include "quarn/app/flow/trigger/screen_snapshot.hpp"

#include <gtest/gtest.h>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/base/log.hpp"

namespace quarn::app {
namespace {

using core::ScreenRect;
using testing::FakePlatform;
using testing::FakePlatformOptions;

ocr::TextBlock block_at(ScreenRect rect, std::size_t lines,
                        ocr::BlockAlignment alignment = ocr::BlockAlignment::Center) {
  ocr::TextBlock block;
  block.rect = rect;
  block.lines.resize(lines);
  block.alignment = alignment;
  return block;
}

ScreenRect relative(ScreenRect rect, const ScreenRect& area) {
  return {rect.x - area.x, rect.y - area.y, rect.width, rect.height};
}

TEST(ScreenBlockRect, AOneLineBlockWidensByItsAlignmentUpToItsNeighbours) {
  const ScreenRect area = {500, 300, 400, 200};
  struct Case {
    ocr::BlockAlignment alignment;
    ScreenRect expected;  // relative to the area
  };
  const Case cases[] = {
      {ocr::BlockAlignment::Center, {48, 50, 204, 20}},
      {ocr::BlockAlignment::Leading, {100, 50, 152, 20}},
      {ocr::BlockAlignment::Trailing, {8, 50, 192, 20}},
  };
  for (const auto& c : cases) {
    std::vector<ocr::TextBlock> blocks = {block_at({600, 350, 100, 20}, 1, c.alignment),
                                          block_at({760, 345, 80, 30}, 2),
                                          // Below the block: it does not limit the widening.
                                          block_at({520, 370, 360, 40}, 2)};
    EXPECT_EQ(relative(screen_block_rect(blocks[0], blocks, area), area), c.expected);
    // Blocks of two or more lines keep their rectangle.
    EXPECT_EQ(screen_block_rect(blocks[1], blocks, area), blocks[1].rect);
  }
}

TEST(ScreenLineCover, PadsTheLineAndKeepsItInsideTheArea) {
  const ScreenRect area = {100, 100, 400, 200};
  struct Case {
    const char* name;
    ScreenRect line;
    ScreenRect cover;
  };
  const Case cases[] = {
      {"a 10 high line gets 2", {200, 200, 50, 10}, {198, 198, 54, 14}},
      {"a 30 high line gets 3.6", {200, 200, 50, 30}, {196.4, 196.4, 57.2, 37.2}},
      {"a line at the left edge starts at the edge", {100, 200, 50, 10}, {100, 198, 52, 14}},
      {"a line outside the area keeps its own rectangle", {600, 200, 50, 10}, {600, 200, 50, 10}},
  };
  for (const auto& c : cases) {
    const ScreenRect got = screen_line_cover(c.line, area);
    EXPECT_NEAR(got.x, c.cover.x, 1e-9) << c.name;
    EXPECT_NEAR(got.y, c.cover.y, 1e-9) << c.name;
    EXPECT_NEAR(got.width, c.cover.width, 1e-9) << c.name;
    EXPECT_NEAR(got.height, c.cover.height, 1e-9) << c.name;
  }
}

TEST(HexColour, IsLowerCaseWithTwoDigitsPerChannel) {
  EXPECT_EQ(hex_colour({255, 10, 0}), "#ff0a00");
  EXPECT_EQ(hex_colour({0, 0, 0}), "#000000");
}

// The width and height of the PNG inside a "data:image/png;base64," address.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& picture) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_TRUE(picture.starts_with(prefix));
  const std::string text = picture.substr(prefix.size(), 44);  // 33 bytes: signature and IHDR
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> bytes;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    buffer = (buffer << 6) | static_cast<std::uint32_t>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(buffer >> bits));
    }
  }
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
  };
  return {be32(16), be32(20)};
}

FakePlatformOptions monitor_at_dpi(std::uint32_t dpi) {
  FakePlatformOptions options;
  options.monitors = {{.id = 1,
                       .bounds = {0, 0, 1920, 1080},
                       .work_area = {0, 0, 1920, 1040},
                       .dpi = dpi,
                       .primary = true}};
  return options;
}

TEST(ScreenTranslateOcrJob, SendsThePictureAtTheAreasOwnResolution) {
  for (const std::uint32_t dpi : {144u, 192u}) {
    FakePlatform fake(monitor_at_dpi(dpi));
    fake.screen->add_line("Some text", 120, 130, 15, 30);
    auto platform = fake.start();
    const CaptureRequest request{{"en-US"}, {"en"}, {"de", "en"}};
    const auto snapshot =
        screen_translate_ocr_job({}, request, *platform, ScreenRect{100, 100, 300, 120});
    ASSERT_TRUE(snapshot.has_value()) << dpi;
    EXPECT_EQ(png_size(snapshot->read.picture), (std::pair<std::uint32_t, std::uint32_t>{300, 120}))
        << dpi;
    const double scale = dpi / 96.0;
    EXPECT_DOUBLE_EQ(snapshot->read.width, 300 / scale);
    EXPECT_DOUBLE_EQ(snapshot->read.height, 120 / scale);
    // Recognition saw the doubled picture only below scale 2.
    const auto seen = fake.recognizer->recognized_sizes().front();
    EXPECT_EQ(seen.first, dpi < 192 ? 600u : 300u);
  }
}

TEST(ScreenTranslateOcrJob, BuildsBlocksWithCoversAndColoursRelativeToTheArea) {
  FakePlatform fake;
  fake.screen->pixels().fill({100, 100, 600, 300}, {0x20, 0x30, 0x40, 255});  // b, g, r
  fake.screen->add_line("A heading", 150, 120);
  fake.screen->add_line("Body text of the page goes on here.", 150, 200);
  fake.screen->add_line("And it goes on over a second line.", 150, 225);
  auto platform = fake.start();
  const CaptureRequest request{{"en-US"}, {"en"}, {"de", "en"}};
  log::Capture log;
  const auto snapshot =
      screen_translate_ocr_job({}, request, *platform, ScreenRect{100, 100, 600, 300});
  ASSERT_TRUE(snapshot.has_value());
  const ScreenRead& read = snapshot->read;
  ASSERT_EQ(read.blocks.size(), 2u);
  EXPECT_EQ(read.blocks[0].text, "A heading");
  EXPECT_TRUE(read.blocks[0].single_line);
  EXPECT_EQ(read.blocks[1].text,
            "Body text of the page goes on here.\nAnd it goes on over a second line.");
  EXPECT_FALSE(read.blocks[1].single_line);
  ASSERT_EQ(read.blocks[1].lines.size(), 2u);
  const ScreenLine& line = read.blocks[1].lines[0];
  // The line (150, 200, 350, 20) less the area's corner, padded by 2.4.
  EXPECT_NEAR(line.rect.x, 47.6, 1e-3);
  EXPECT_NEAR(line.rect.y, 97.6, 1e-3);
  EXPECT_EQ(line.fill, "#403020");
  ASSERT_EQ(line.ink.size(), 7u);
  EXPECT_EQ(line.ink.find_first_not_of("0123456789abcdef", 1), std::string::npos) << line.ink;
  EXPECT_FALSE(line.busy);
  EXPECT_EQ(snapshot->area, (ScreenRect{100, 100, 600, 300}));
  // The screen's text is not logged.
  for (const auto& logged : log.lines()) EXPECT_EQ(logged.find("heading"), std::string::npos);
}

TEST(ScreenTranslateOcrJob, FailsWithAMessageOrSilentlyWhenRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::function<void(FakePlatform&, core::Settings&)> script;
    std::optional<std::string_view> message;
  };
  const auto text = [](FakePlatform& fake, core::Settings&) {
    fake.screen->add_line("Words", 120, 120);
  };
  const Case cases[] = {
      {"no language installed, even over an empty area",
       {},
       [](FakePlatform&, core::Settings&) {},
       kInstallOcrLanguage},
      {"nothing readable", {"en-US"}, [](FakePlatform&, core::Settings&) {}, kNoReadableText},
      {"the capture fails",
       {"en-US"},
       [](FakePlatform& fake, core::Settings&) {
         fake.screen->pixels().copy_failure = media::CaptureError(os_failure("gone"));
       },
       kNoReadableText},
      {"an excluded application",
       {"en-US"},
       [&](FakePlatform& fake, core::Settings& settings) {
         text(fake, settings);
         fake.show_foreground_app("reader.exe");
         settings.excluded_apps = {"READER.exe"};
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    FakePlatform fake({.ocr_languages = c.installed});
    core::Settings settings;
    c.script(fake, settings);
    auto platform = fake.start();
    const CaptureRequest request{c.installed, {"en"}, {"de", "en"}};
    const auto snapshot =
        screen_translate_ocr_job(settings, request, *platform, ScreenRect{100, 100, 300, 100});
    ASSERT_FALSE(snapshot.has_value()) << c.name;
    EXPECT_EQ(snapshot.error().message, c.message) << c.name;
  }
}

}  // namespace
}  // namespace quarn::app
