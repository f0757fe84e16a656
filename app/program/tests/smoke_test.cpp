// The smoke test on the headless shell with a virtual clock: its lines, its
// verdicts and its deadline.

#include "smoke.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "quarn/media/fake/ocr.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using namespace std::chrono_literals;
using testing::StartedApp;
using testing::StartOptions;

std::vector<std::string> smoke_lines(const StartedApp& started) {
  std::ifstream file(started.temp.path() / "logs" / "smoke.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

StartOptions smoke_options() {
  StartOptions options;
  options.args = {"/opt/quarn/bin/quarn", "--smoke-test"};
  return options;
}

const std::string kStatus =
    "HotkeyStatus { chord: \"Ctrl+Alt+{}\", registered: true, error: None }";

std::string status(char key) {
  std::string text = kStatus;
  text.replace(text.find("{}"), 2, std::string(1, key));
  return text;
}

TEST(SmokeTest, PassesWhenThePagesReportAndThePanelStaysUp) {
  StartOptions options = smoke_options();
  options.platform.monitors = {{.id = 1,
                                .bounds = {0, 0, 2560, 1440},
                                .work_area = {0, 0, 2560, 1400},
                                .dpi = 96,
                                .primary = true}};
  StartedApp started(options);
  started.fake->screen->add_line("harbour", 1250, 710);  // under the monitor's centre
  ASSERT_TRUE(started.start());
  // A page that reported before the test looked counts at once.
  started.pages_ready({"toast", "panel"});
  started.advance(250ms);
  started.pages_ready({"overlay"});
  started.advance(5s);

  EXPECT_EQ(started.shell.exit_code(), 0);
  auto lines = smoke_lines(started);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "Quarn 0.1.0 smoke test");
  EXPECT_EQ(lines[1], "page ready: panel");
  EXPECT_EQ(lines[2], "page ready: toast");
  EXPECT_EQ(lines[3], "page ready: overlay");
  EXPECT_EQ(lines[4], "UI languages [\"de-DE\", \"en-GB\"]; OCR packs [\"en-US\"]");
  EXPECT_EQ(lines[5], "hotkeys HotkeyStatuses { selection: " + status('G') +
                          ", area: " + status('A') + ", screen: " + status('T') +
                          ", save: " + status('S') + " }");
  EXPECT_TRUE(
      lines[6].starts_with("hover at Point { x: 1280.0, y: 720.0 }: lookup \"harbour\" via Ocr ("))
      << lines[6];
  EXPECT_TRUE(lines[6].ends_with(") in 0 ms")) << lines[6];
  EXPECT_EQ(lines[7], "panel shown for a signed-out lookup");
  // The 3 s panel wait and the 500 ms pause after the last page was ready.
  EXPECT_EQ(lines[8].substr(0, 8), "PASS in ");
  EXPECT_GE(std::stoi(lines[8].substr(8)), 3500 + 200);
}

TEST(SmokeTest, AlsoWritesEveryLineToTheLog) {
  StartedApp started(smoke_options());
  ASSERT_TRUE(started.start());
  started.pages_ready();
  started.advance(5s);
  EXPECT_EQ(started.shell.exit_code(), 0);
  auto log = started.log_lines();
  std::vector<std::string> smoke;
  for (const auto& line : log) {
    auto at = line.find(" INFO smoke: ");
    if (at != std::string::npos) smoke.push_back(line.substr(at + 13));
  }
  EXPECT_EQ(smoke, smoke_lines(started));
  // Nothing on the screen to read.
  EXPECT_TRUE(smoke[6].starts_with("hover at Point { x: 960.0, y: 540.0 }: toast \"")) << smoke[6];
}

TEST(SmokeTest, GivesUpAfterNinetySecondsNamingThePagesThatReported) {
  StartedApp started(smoke_options());
  ASSERT_TRUE(started.start());
  started.pages_ready({"panel", "toast"});
  started.advance(89s);
  EXPECT_FALSE(started.shell.exit_code());
  started.advance(2s);
  EXPECT_EQ(started.shell.exit_code(), 1);
  auto lines = smoke_lines(started);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "FAIL: timed out after 90s; pages ready: {\"panel\", \"toast\"}; windows: [\"panel\", "
            "\"toast\", \"overlay\"]");
}

TEST(SmokeTest, FailsWhenThePanelDoesNotStayUp) {
  StartedApp started(smoke_options());
  ASSERT_TRUE(started.start());
  started.pages_ready();
  started.advance(1s);
  started.shell.user_close("panel");  // the user dismisses it during the wait
  started.advance(5s);
  EXPECT_EQ(started.shell.exit_code(), 1);
  EXPECT_EQ(smoke_lines(started).back(), "FAIL: the panel did not stay up for a lookup");
}

TEST(SmokeTest, FailsWhenTheHoverReadBreaks) {
  StartedApp started(smoke_options());
  started.fake->screen->add_line("harbour", 940, 530);
  started.fake->recognizer->respond(
      "en-US", [](const core::BgraImage&) -> Result<media::EngineResult, OsError> {
        throw std::runtime_error("reader broke");
      });
  ASSERT_TRUE(started.start());
  started.pages_ready();
  started.advance(5s);
  EXPECT_EQ(started.shell.exit_code(), 1);
  auto last = smoke_lines(started).back();
  EXPECT_TRUE(last.starts_with("FAIL: hover panicked: ")) << last;
  EXPECT_NE(last.find("reader broke"), std::string::npos) << last;
}

TEST(SmokeTest, AnUnwritableSmokeLogStillGivesTheVerdictAndTheLogLines) {
  StartedApp started(smoke_options());
  std::filesystem::create_directories(started.temp.path() / "logs" / "smoke.log");  // a folder
  ASSERT_TRUE(started.start());
  started.pages_ready();
  started.advance(5s);
  EXPECT_EQ(started.shell.exit_code(), 0);
  EXPECT_TRUE(std::ranges::any_of(started.log_lines(), [](const std::string& line) {
    return line.find(" INFO smoke: PASS in ") != std::string::npos;
  }));
}

}  // namespace
}  // namespace quarn::app
