#include "quarn/input/window.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quarn/input/fake/windows.hpp"

namespace quarn::input {
namespace {

constexpr IntRect kMonitor{0, 0, 1920, 1080};
constexpr IntRect kWorkArea{0, 0, 1920, 1040};

struct Desktop : ::testing::Test {
  Desktop() {
    windows.add_monitor(
        {.id = 1, .bounds = kMonitor, .work_area = kWorkArea, .dpi = 96, .primary = true});
    windows.add_monitor({.id = 2,
                         .bounds = {1920, 0, 3840, 1200},
                         .work_area = {1920, 0, 3840, 1200},
                         .dpi = std::nullopt});
  }
  fake::FakeWindowSystem windows;
};

TEST_F(Desktop, TheFrameAtAPointIsTheVisibleFrameOfTheTopWindowThere) {
  windows.add_window({.id = 1, .rect = {0, 0, 800, 600}});
  windows.add_window({.id = 2, .rect = {100, 100, 500, 400}, .frame = IntRect{107, 100, 493, 393}});
  EXPECT_EQ(window_frame_at_point(windows, 200, 200), (ScreenRect{107, 100, 386, 293}));
  EXPECT_EQ(window_frame_at_point(windows, 700, 500), (ScreenRect{0, 0, 800, 600}));
  EXPECT_EQ(window_frame_at_point(windows, 900, 900), std::nullopt);
  // A NaN point is (0, 0).
  EXPECT_EQ(window_frame_at_point(windows, std::nan(""), std::nan("")),
            (ScreenRect{0, 0, 800, 600}));
  windows.add_window({.id = 3, .rect = {0, 0, 100, 100}, .frame = IntRect{10, 10, 10, 60}});
  EXPECT_EQ(window_frame_at_point(windows, 50, 50), std::nullopt);  // a frame without width
}

TEST_F(Desktop, PointsBeyondThirtyTwoBitsAreClamped) {
  EXPECT_EQ(round_point(1e12, -1e12), (IntPoint{2147483647, -2147483647 - 1}));
  EXPECT_EQ(round_point(2.5, -2.5), (IntPoint{3, -3}));
  EXPECT_EQ(round_point(std::numeric_limits<double>::infinity(), 0.4), (IntPoint{2147483647, 0}));
}

TEST_F(Desktop, FullScreenMeansCoveringTheWholeMonitorAndNotBeingTheDesktop) {
  windows.add_window({.id = 1, .rect = kWorkArea});                     // maximised
  windows.add_window({.id = 2, .rect = kMonitor});                      // borderless
  windows.add_window({.id = 3, .rect = kMonitor, .desktop = true});     // the desktop
  windows.add_window({.id = 4, .rect = {-8, -8, 1928, 1088}});          // larger than its monitor
  windows.add_window({.id = 5, .rect = {-5000, -5000, -4000, -4000}});  // on no monitor
  EXPECT_FALSE(is_full_screen_window(windows, 1));
  EXPECT_TRUE(is_full_screen_window(windows, 2));
  EXPECT_FALSE(is_full_screen_window(windows, 3));
  EXPECT_TRUE(is_full_screen_window(windows, 4));
  EXPECT_FALSE(is_full_screen_window(windows, 5));
  EXPECT_FALSE(is_full_screen_window(windows, 0));
}

TEST_F(Desktop, ASourceWindowNamesItsExecutableProductAndTitle) {
  windows.add_process({.id = 42,
                       .image_path = "C:\\Program Files\\Editor\\Editor.EXE",
                       .product_name = "Editor Pro"});
  windows.add_window({.id = 7, .rect = {0, 0, 10, 10}, .process_id = 42, .title = "  notes.txt  "});
  EXPECT_EQ(describe_source_window(windows, 7), (SourceWindow{.exe_name = "Editor.EXE",
                                                              .display_name = "Editor Pro",
                                                              .title = "  notes.txt  ",
                                                              .hwnd = 7,
                                                              .process_id = 42}));
}

TEST_F(Desktop, BlankOrUnreadableFactsAreAbsent) {
  windows.add_process({.id = 43, .image_path = std::nullopt});  // another user's process
  windows.add_window({.id = 8, .process_id = 43, .title = " \t "});
  EXPECT_EQ(describe_source_window(windows, 8), (SourceWindow{.hwnd = 8, .process_id = 43}));
  windows.add_process({.id = 44, .image_path = "/usr/bin/tool", .product_name = "   "});
  windows.add_window({.id = 9, .process_id = 44});
  EXPECT_EQ(describe_source_window(windows, 9),
            (SourceWindow{.exe_name = "tool", .hwnd = 9, .process_id = 44}));
  windows.add_window({.id = 10, .process_id = 0});
  EXPECT_EQ(describe_source_window(windows, 10), std::nullopt);
  EXPECT_EQ(describe_source_window(windows, 0), std::nullopt);
}

TEST_F(Desktop, AFrameHostIsDescribedByTheApplicationItHosts) {
  windows.add_process({.id = 10,
                       .image_path = "C:\\Windows\\System32\\ApplicationFrameHost.exe",
                       .product_name = "Application Frame Host"});
  windows.add_process(
      {.id = 11, .image_path = "C:\\Apps\\Calculator.exe", .product_name = "Calculator"});
  windows.add_window({.id = 20, .process_id = 10, .title = "Calculator"});
  windows.add_window({.id = 21, .process_id = 10, .parent = 20});
  windows.add_window({.id = 22, .process_id = 11, .parent = 20});
  EXPECT_EQ(describe_source_window(windows, 20), (SourceWindow{.exe_name = "Calculator.exe",
                                                               .display_name = "Calculator",
                                                               .title = "Calculator",
                                                               .hwnd = 20,
                                                               .process_id = 11}));

  windows.remove_window(22);  // nothing hosted: the frame host itself
  EXPECT_EQ(describe_source_window(windows, 20)->exe_name, "ApplicationFrameHost.exe");
}

TEST_F(Desktop, MonitorsHaveTheirGeometryAndScale) {
  EXPECT_EQ(monitor_at_point(windows, 100, 100), (MonitorInfo{.handle = 1,
                                                              .bounds = {0, 0, 1920, 1080},
                                                              .work_area = {0, 0, 1920, 1040},
                                                              .scale = 1.0,
                                                              .primary = true}));
  EXPECT_EQ(monitor_at_point(windows, 5000, 100)->handle, 2u);  // the nearest
  EXPECT_EQ(monitor_info(windows, 2)->scale, 1.0);              // no DPI
  windows.add_monitor({.id = 3, .bounds = {0, 1080, 100, 1180}, .dpi = 120});
  EXPECT_EQ(monitor_info(windows, 3)->scale, 1.25);
  EXPECT_EQ(monitor_info(windows, 0), std::nullopt);
  EXPECT_EQ(monitor_info(windows, ~MonitorId{0}), std::nullopt);
  EXPECT_EQ(monitor_info(windows, 99), std::nullopt);
}

TEST(WindowText, FileNamesSplitAtEitherSlash) {
  EXPECT_EQ(file_name_of("C:\\Apps\\x.exe"), "x.exe");
  EXPECT_EQ(file_name_of("/usr/bin/gedit"), "gedit");
  EXPECT_EQ(file_name_of("C:\\Apps/mixed\\y.exe"), "y.exe");
  EXPECT_EQ(file_name_of("C:\\Apps\\"), std::nullopt);
}

}  // namespace
}  // namespace quarn::input
