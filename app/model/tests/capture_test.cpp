#include "quarn/app/model/capture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/input/fake/windows.hpp"

namespace quarn::app {
namespace {

TEST(CaptureRequest, TakesTheListsAndCopiesBothAnswerLanguagesAsTheyStand) {
  core::Settings settings;
  settings.answer_language = "zh-Hans";
  settings.second_answer_language = "";
  const auto request = build_capture_request({"en-US", "de-DE"}, settings, {"en", "de"});
  EXPECT_EQ(request.ocr_languages, (std::vector<std::string>{"en-US", "de-DE"}));
  EXPECT_EQ(request.reading_languages, (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(request.answer_languages, (std::vector<std::string>{"zh-Hans", ""}));
}

TEST(LookupSource, CopiesTheWindowsFactsAndNeverAnAddress) {
  input::SourceWindow window;
  window.exe_name = "editor.exe";
  window.title = "notes.txt";
  window.hwnd = 7;
  EXPECT_EQ(lookup_source_from_window(window),
            (store::LookupSource{"editor.exe", std::nullopt, "notes.txt", std::nullopt}));
  EXPECT_EQ(lookup_source_from_window(std::nullopt), store::LookupSource{});
}

TEST(LookupRequest, TheEngineGetsTheTextItsSentenceAndTheTarget) {
  LookupRequest request;
  request.text = "word";
  request.context_sentence = "A word here.";
  request.wider_context = "Before. A word here. After.";
  request.target_language = "de";
  const auto engine = request.engine_request();
  EXPECT_EQ(engine.text, "word");
  EXPECT_EQ(engine.context_sentence, "A word here.");
  EXPECT_EQ(engine.target_language, "de");
}

TEST(MonitorGeometry, IsTheNearestMonitorsOrTheFixedFallback) {
  input::fake::FakeWindowSystem windows;
  EXPECT_EQ(monitor_geometry_at(windows, 10, 10), MonitorGeometry::fallback());
  EXPECT_EQ(MonitorGeometry::fallback().bounds, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(MonitorGeometry::fallback().work_area, (ScreenRect{0, 0, 1920, 1040}));

  windows.add_monitor({.id = 1,
                       .bounds = {0, 0, 1920, 1080},
                       .work_area = {0, 0, 1920, 1040},
                       .dpi = 96,
                       .primary = true});
  windows.add_monitor(
      {.id = 2, .bounds = {1920, 0, 3840, 1440}, .work_area = {1920, 0, 3840, 1400}, .dpi = 144});
  const auto second = monitor_geometry_at(windows, 2500.4, 100);
  EXPECT_EQ(second.bounds, (ScreenRect{1920, 0, 1920, 1440}));
  EXPECT_EQ(second.work_area, (ScreenRect{1920, 0, 1920, 1400}));
  EXPECT_DOUBLE_EQ(second.scale, 1.5);
  // A point that is not a number is taken as the origin; a huge one saturates.
  EXPECT_EQ(monitor_geometry_at(windows, std::nan(""), 0).bounds, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(monitor_geometry_at(windows, 1e300, 0).bounds, second.bounds);
}

}  // namespace
}  // namespace quarn::app
