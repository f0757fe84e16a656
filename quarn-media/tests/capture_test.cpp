/*
 * Tests screen capture against a scripted FakeScreen: capture_rect first makes a plain copy and,
 * only when that copy is uniformly black, tries a monitor frame. The tests count copies and
 * started or live frame captures to show which path ran and that frame captures were released.
 * Tests about failures also capture the log, because the caller sees only "black" while the cause
 * goes into a warning. The last tests cover the frame signal and the rectangle and monitor
 * arithmetic by themselves.
 */
#include "quarn/media/capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "quarn/base/log.hpp"
#include "quarn/media/fake/screen.hpp"

namespace quarn::media {
namespace {

using fake::Colour;
using fake::FakeScreen;
using ::testing::HasSubstr;

// Colour lists blue first, in the byte order of the picture, so {200, 10, 10} below is a blue.
constexpr Colour kWhite{250, 250, 250};
constexpr Colour kBlue{200, 10, 10};

// The colour of a pixel of a captured picture.
Colour at(const BgraImage& image, std::uint32_t x, std::uint32_t y) {
  // Widened to size_t before multiplying, so the offset is not computed in 32 bits.
  const std::size_t offset = (std::size_t{y} * image.width + x) * 4;
  return {image.data[offset], image.data[offset + 1], image.data[offset + 2],
          image.data[offset + 3]};
}

BgraImage solid(std::uint32_t pixels, Colour colour) {
  BgraImage image{{}, pixels, 1};
  for (std::uint32_t i = 0; i < pixels; ++i) {
    image.data.insert(image.data.end(), {colour.blue, colour.green, colour.red, colour.alpha});
  }
  return image;
}

// 2147483648 is one more than the largest signed 32-bit value. Such sizes are refused with the
// same error as an empty rectangle, and the copy count shows that this happens before any copy.
TEST(CaptureRect, AnEmptyOrUnaddressableRectangleNeverTouchesTheScreen) {
  const CaptureRect rects[] = {
      {0, 0, 0, 10}, {5, 5, 10, 0}, {0, 0, 2147483648u, 1}, {0, 0, 1, 4294967295u}};
  for (const CaptureRect& rect : rects) {
    FakeScreen screen;
    auto image = capture_rect(screen, rect);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().display(), "the capture rect is empty");
    EXPECT_EQ(screen.copies(), 0);
  }
}

// Each channel is tried alone at 25, one past the limit. Alpha takes both 0 and 255 among the
// black cases, so it has no say.
TEST(IsUniformlyBlack, LooksAtBlueGreenAndRedUpTo24) {
  struct Case {
    Colour colour;
    bool black;
  };
  const Case cases[] = {
      {{24, 24, 24, 255}, true}, {{25, 0, 0, 0}, false}, {{0, 25, 0, 0}, false},
      {{0, 0, 25, 0}, false},    {{0, 0, 0, 255}, true}, {{10, 20, 24, 0}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_uniformly_black(solid(3, c.colour)), c.black)
        << int(c.colour.blue) << "," << int(c.colour.green) << "," << int(c.colour.red);
  }
  // A picture without pixels counts as black, since nothing in it is brighter than the limit.
  EXPECT_TRUE(is_uniformly_black(BgraImage{}));
  // A single bright pixel far past the first run of 1024 pixels still counts.
  BgraImage mostly_black = solid(5000, {});
  // Offset 2 is the red byte of pixel 4321.
  mostly_black.data[4321 * 4 + 2] = 200;
  EXPECT_FALSE(is_uniformly_black(mostly_black));
}

// The rectangle starts two columns left of the blue area: picture column 0 is screen column 98 and
// stays black, column 2 is screen column 100 and is blue. One visible part is enough to keep the
// first picture.
TEST(CaptureRect, AVisibleFirstPictureIsReturnedOpaqueWithoutTheSecondPath) {
  FakeScreen screen;
  screen.fill({100, 100, 4, 2}, kBlue);
  auto image = capture_rect(screen, {98, 100, 4, 2});
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(image->width, 4u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(at(*image, 0, 0), (Colour{0, 0, 0, 255}));
  EXPECT_EQ(at(*image, 2, 1), (Colour{200, 10, 10, 255}));
  EXPECT_EQ(screen.frame_captures_started(), 0);
}

// Only a black picture leads to the second path. An error from the plain copy is returned as it is
// and is not turned into "black".
TEST(CaptureRect, AFailingFirstPathEndsTheCaptureWithItsError) {
  FakeScreen screen;
  screen.copy_failure = CaptureError(OsError(os_codes::kAccessDenied));
  auto image = capture_rect(screen, {0, 0, 10, 10});
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().display(), "0x80070005");
  EXPECT_EQ(screen.frame_captures_started(), 0);
}

TEST(CaptureRect, ABlackFirstPictureIsReplacedByTheMonitorFrameClippedToThatMonitor) {
  // Two monitors side by side; the rectangle has 60 columns on the left one
  // and 40 on the right one, all protected from the plain copy.
  FakeScreen screen({{1, 0, 0, 1000, 800}, {2, 1000, 0, 2000, 800}});
  screen.fill({0, 0, 2000, 800}, kWhite);
  screen.protect({0, 0, 2000, 800});
  log::Capture log;
  auto image = capture_rect(screen, {940, 10, 100, 5});
  ASSERT_TRUE(image.has_value()) << image.error().display();
  ASSERT_EQ(image->width, 100u);
  ASSERT_EQ(image->height, 5u);
  for (std::uint32_t y = 0; y < 5; ++y) {
    EXPECT_EQ(at(*image, 0, y), (Colour{250, 250, 250, 255}));
    // Screen column 940 + 59 = 999 is the last of the left monitor, and picture column 60 is the
    // first of the right one. The picture keeps the requested width of 100, with opaque black
    // where the frame gave nothing.
    EXPECT_EQ(at(*image, 59, y), (Colour{250, 250, 250, 255}));
    EXPECT_EQ(at(*image, 60, y), (Colour{0, 0, 0, 255})) << "outside the chosen monitor";
    EXPECT_EQ(at(*image, 99, y), (Colour{0, 0, 0, 255}));
  }
  EXPECT_EQ(screen.last_frame_region(), (CaptureRect{940, 10, 60, 5}));
  EXPECT_EQ(screen.frame_captures_live(), 0) << "the frame capture was not released";
  EXPECT_TRUE(log.lines().empty());
}

TEST(CaptureRect, OnlyTheFramePartOfTheRectangleIsFilled) {
  FakeScreen screen({{1, 0, 0, 1000, 800}});
  screen.fill({0, 0, 1000, 800}, kWhite);
  screen.protect({0, 0, 1000, 800});
  screen.frame_size = std::pair{500u, 400u};  // the frame is smaller than its monitor
  // The rectangle covers columns 490 to 509 and rows 395 to 404, but the frame ends at column 499
  // and row 399. So 10 columns and 5 rows are filled, and pixel (9, 4) is the last one with
  // content.
  auto image = capture_rect(screen, {490, 395, 20, 10});
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(at(*image, 9, 4), (Colour{250, 250, 250, 255}));
  EXPECT_EQ(at(*image, 10, 4), (Colour{0, 0, 0, 255}));
  EXPECT_EQ(at(*image, 9, 5), (Colour{0, 0, 0, 255}));
}

TEST(CaptureRect, ASecondPictureThatIsBlackTooIsBlackWithoutAWarning) {
  FakeScreen screen;
  // Nothing is protected here: all channels are at most 24, so both paths give a true picture that
  // still counts as black. That is a result and not a failure, hence no warning.
  screen.fill({0, 0, 100, 100}, {20, 24, 3});  // a dark window
  log::Capture log;
  auto image = capture_rect(screen, {0, 0, 50, 50});
  ASSERT_FALSE(image.has_value());
  EXPECT_TRUE(image.error().is_black());
  EXPECT_EQ(screen.frame_captures_started(), 1);
  EXPECT_TRUE(log.lines().empty());
}

// Nothing is drawn on these screens, so the plain copy is black and the second path runs. Each
// script then breaks a different step of it, and in each case the caller gets the same black
// error, with the cause in exactly one warning.
TEST(CaptureRect, EveryFailureOfTheSecondPathIsLoggedAndReportedAsBlack) {
  struct Case {
    const char* name;
    std::function<void(FakeScreen&)> script;
    CaptureRect rect;
    std::string logged;
  };
  const Case cases[] = {
      {"not supported",
       [](FakeScreen& s) { s.fallback_available = false; },
       {0, 0, 10, 10},
       "Windows.Graphics.Capture is not supported on this build (0x80004001)"},
      {"support unknown",
       [](FakeScreen& s) { s.supported_failure = OsError(os_codes::kFail); },
       {0, 0, 10, 10},
       "0x80004005"},
      {"on no monitor",
       [](FakeScreen&) {},
       {5000, 5000, 10, 10},
       "the capture rect is not on any monitor (0x80070057)"},
      {"no monitor",
       [](FakeScreen& s) { s.monitor_failure = OsError(os_codes::kFail, "gone"); },
       {0, 0, 10, 10},
       "gone (0x80004005)"},
      {"cannot start",
       [](FakeScreen& s) { s.start_failure = OsError(os_codes::kAccessDenied); },
       {0, 0, 10, 10},
       "0x80070005"},
      {"no frame in time",
       [](FakeScreen& s) { s.frame_arrival = FakeScreen::FrameArrival::Never; },
       {0, 0, 10, 10},
       "no capture frame arrived in time (0x800705B4)"},
      {"no frame after all",
       [](FakeScreen& s) { s.frame_failure = OsError(os_codes::kFail); },
       {0, 0, 10, 10},
       "0x80004005"},
      {"outside the frame",
       [](FakeScreen& s) {
         // The frame is 100 by 100 and the rectangle starts at 500, so they share nothing; a
         // partial overlap would be filled instead.
         s.frame_size = std::pair{100u, 100u};
       },
       {500, 500, 10, 10},
       "the capture rect is outside the captured frame (0x80070057)"},
      {"unreadable frame",
       [](FakeScreen& s) { s.map_failure = OsError(os_codes::kFail, "lost"); },
       {0, 0, 10, 10},
       "lost (0x80004005)"},
  };
  for (const Case& c : cases) {
    FakeScreen screen;
    c.script(screen);
    log::Capture log;
    // The short wait keeps the case whose frame never arrives from slowing the test.
    auto image = capture_rect(screen, c.rect, {.frame_wait = std::chrono::milliseconds(1)});
    ASSERT_FALSE(image.has_value()) << c.name;
    EXPECT_TRUE(image.error().is_black()) << c.name;
    ASSERT_EQ(log.lines().size(), 1u) << c.name;
    EXPECT_THAT(log.lines()[0],
                HasSubstr(" WARN Windows.Graphics.Capture fallback failed error=" + c.logged))
        << c.name;
    // Holds for the steps after a successful start as well, so an early return must not leave a
    // capture running.
    EXPECT_EQ(screen.frame_captures_live(), 0) << c.name;
  }
}

TEST(FrameSignal, WakesOneWaiterPerSignalAndEndsWhenClosed) {
  auto signal = std::make_shared<FrameSignal>();
  std::thread sender([signal] { signal->notify(); });
  // Passes whether the other thread signals before or during the wait, because a signal is kept
  // until a wait takes it. The 30 seconds are only an upper bound.
  EXPECT_TRUE(signal->wait_for(std::chrono::seconds(30)));
  sender.join();
  signal->notify();
  signal->notify();  // a second signal while one waits is dropped
  EXPECT_TRUE(signal->wait_for(std::chrono::milliseconds(0)));
  // The two signals above left one wake-up, which the previous wait consumed.
  EXPECT_FALSE(signal->wait_for(std::chrono::milliseconds(0)));
  signal->close();
  EXPECT_FALSE(signal->wait_for(std::chrono::seconds(30))) << "a closed signal ends the wait";
}

// Covers negative origins, where -5 + 10 leaves 5 columns from 0, and sizes whose far edge lies
// beyond the signed 32-bit range, so the edges have to be computed in a wider type.
TEST(IntersectRect, KeepsOnlyTheCommonPart) {
  struct Case {
    CaptureRect a, b;
    std::optional<CaptureRect> expected;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, CaptureRect{5, 5, 5, 5}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, std::nullopt},  // touching edges share nothing
      {{-5, -5, 10, 10}, {0, 0, 100, 100}, CaptureRect{0, 0, 5, 5}},
      {{0, 0, 4294967295u, 4294967295u}, {0, 0, 4294967295u, 1}, CaptureRect{0, 0, 4294967295u, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(intersect_rect(c.a, c.b), c.expected);
}

TEST(NearestMonitor, PrefersTheLargestShareThenTheSmallestDistance) {
  const std::vector<CaptureMonitor> monitors = {{1, 0, 0, 1000, 800}, {2, 1000, 0, 2000, 800}};
  struct Case {
    CaptureRect rect;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {{940, 0, 100, 10}, 1},    // 60 columns on the first
      {{960, 0, 100, 10}, 2},    // 60 columns on the second
      {{950, 0, 100, 10}, 1},    // a tie: the first listed
      {{2500, 100, 10, 10}, 2},  // beside the second
      {{-300, 900, 10, 10}, 1},  // below and left of the first
  };
  for (const Case& c : cases) {
    auto monitor = nearest_monitor(monitors, c.rect);
    ASSERT_TRUE(monitor.has_value());
    EXPECT_EQ(monitor->id, c.expected) << c.rect.x << "," << c.rect.y;
  }
  // Only an empty monitor list gives no result; a rectangle off every monitor still gets the
  // nearest one.
  EXPECT_FALSE(nearest_monitor({}, {0, 0, 1, 1}).has_value());
}

}  // namespace
}  // namespace quarn::media
