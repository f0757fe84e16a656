#include "screen.hpp"

// Before the X11 headers, whose macros (None, Status) clash with its names.
#include <gtest/gtest.h>

#include "helpers.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quarn::media::linux_ {
namespace {

// A window of our own on the private server, painted in known colours.
class PaintedWindow {
 public:
  explicit PaintedWindow(const std::string& display_name)
      : display_(XOpenDisplay(display_name.c_str())) {}
  ~PaintedWindow() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool open() const { return display_ != nullptr; }

  // Maps a borderless window at (x, y) and fills its quarters with colours.
  void show(int x, int y, int width, int height, const unsigned long (&quarters)[4]) {
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // no window manager, no decoration
    attributes.background_pixel = quarters[0];
    window_ = XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWOverrideRedirect | CWBackPixel, &attributes);
    XSelectInput(display_, window_, ExposureMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != Expose);
    GC gc = XCreateGC(display_, window_, 0, nullptr);
    for (int q = 0; q < 4; ++q) {
      XSetForeground(display_, gc, quarters[q]);
      XFillRectangle(display_, window_, gc, (q % 2) * width / 2, (q / 2) * height / 2, width / 2,
                     height / 2);
    }
    XFreeGC(display_, gc);
    XSync(display_, False);
  }

 private:
  Display* display_;
  Window window_ = 0;
};

std::uint32_t rgb_at(const core::BgraImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = image.data.data() + (std::size_t{y} * image.width + x) * 4;
  EXPECT_EQ(p[3], 255) << "pixel " << x << "," << y << " is not opaque";
  return (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

struct XFixture : ::testing::Test {
  void SetUp() override {
    server = testing::PrivateXServer::start(800, 600);
    if (!server) GTEST_SKIP() << "Xvfb could not start (scripts/install-deps.sh installs xvfb)";
    painter.emplace(server->display);
    ASSERT_TRUE(painter->open());
    const unsigned long colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    painter->show(100, 50, 200, 100, colours);
    auto opened = open_screen(server->display);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    screen = *opened;
  }

  std::optional<testing::PrivateXServer> server;
  std::optional<PaintedWindow> painter;
  std::shared_ptr<Screen> screen;
};

TEST_F(XFixture, CapturesTheKnownPixelsOfAWindow) {
  auto image = capture_rect(*screen, {100, 50, 200, 100});
  ASSERT_TRUE(image.has_value()) << image.error().display();
  ASSERT_EQ(image->width, 200u);
  ASSERT_EQ(image->height, 100u);
  EXPECT_EQ(rgb_at(*image, 0, 0), 0xFF0000u);
  EXPECT_EQ(rgb_at(*image, 99, 49), 0xFF0000u);
  EXPECT_EQ(rgb_at(*image, 100, 0), 0x00FF00u);
  EXPECT_EQ(rgb_at(*image, 0, 50), 0x0000FFu);
  EXPECT_EQ(rgb_at(*image, 199, 99), 0xFFFFFFu);
}

TEST_F(XFixture, APartOutsideTheScreenIsOpaqueBlack) {
  auto image = capture_rect(*screen, {-20, 40, 140, 20});
  ASSERT_TRUE(image.has_value()) << image.error().display();
  EXPECT_EQ(rgb_at(*image, 0, 0), 0u);    // left of the screen
  EXPECT_EQ(rgb_at(*image, 119, 9), 0u);  // the root window's black, above the window
  EXPECT_EQ(rgb_at(*image, 120, 10), 0xFF0000u);
  EXPECT_EQ(rgb_at(*image, 139, 19), 0xFF0000u);
}

TEST_F(XFixture, TheSecondPathReadsTheSamePixels) {
  auto first = capture_rect(*screen, {150, 60, 120, 80});
  auto second = graphics_capture_fallback(*screen, {150, 60, 120, 80});
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, *second);
}

TEST_F(XFixture, AnAreaWithNothingOnItIsBlack) {
  auto image = capture_rect(*screen, {500, 400, 50, 50});
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().display(), "the captured pixels are uniformly black");
}

TEST(OpenScreen, ADisplayThatIsNotThereIsAnError) {
  auto screen = open_screen(":9999");
  ASSERT_FALSE(screen.has_value());
  EXPECT_EQ(screen.error().display(), "cannot open the X display \":9999\" (0x80004005)");
}

}  // namespace
}  // namespace quarn::media::linux_
