// The console probe: its header, one block per tap, and probe.log.

#include "probe.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "quarn/app/model/platform.hpp"
#include "quarn/base/testing/temp_dir.hpp"
#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using testing::FakePlatform;
using testing::PlatformRecord;

using quarn::testing::read_file;

std::string read_all(std::FILE* out) {
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  return text;
}

// Runs the probe on the fakes; `taps` runs on another thread with the input
// channel and closes it at the end, which ends the probe. Every read takes
// 3 ms by the probe's clock.
std::string run_with(std::shared_ptr<FakePlatform> fake, const std::filesystem::path& log_path,
                     std::FILE* file, std::function<void(InputSender&)> taps) {
  std::FILE* out = std::tmpfile();
  auto record = std::make_shared<PlatformRecord>();
  std::thread driver([&] {
    while (record->starts == 0) std::this_thread::yield();
    taps(record->input);
    record->input = InputSender();  // the last sender goes: the probe ends
  });
  auto ticks = std::make_shared<int>(0);
  auto now = [ticks] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(3 * (*ticks)++));
  };
  run_probe(ProbeOptions{log_path, file, out,
                         testing::fake_platform_starter(fake, record, /*wired=*/false), now});
  driver.join();
  std::string text = read_all(out);
  std::fclose(out);
  return text;
}

TEST(Probe, PrintsItsHeaderAndOneBlockPerTapToTheConsoleAndTheFile) {
  testing::TempDir temp;
  const auto log_path = temp.path() / "probe.log";
  auto fake = std::make_shared<FakePlatform>(testing::FakePlatformOptions{.capable_device = false});
  fake->system->ui_languages = {"de-DE", "en-GB"};
  fake->show_foreground_app("notepad.exe");
  fake->screen->add_line("serendipity", 300, 300);

  std::FILE* file = std::fopen(log_path.c_str(), "ab");
  auto printed = run_with(fake, log_path, file, [](InputSender& input) {
    input.send(InputEvent::tap(320, 310));                    // over the word
    input.send(InputEvent::at(InputEventKind::Hold, 1, 1));   // not a tap: nothing
    input.send(InputEvent::hotkey(HotkeyAction::Selection));  // nor a shortcut
    input.send(InputEvent::at(InputEventKind::PointerMoved, 4, 4));
  });
  std::fclose(file);

  const std::string header =
      std::string(kProbeBanner) +
      "\n"
      "UI languages: [\"de-DE\", \"en-GB\"]\n"
      "OCR packs: [\"en-US\"]\n"
      "expansion: ExpansionPolicy { max_passes: 2, budget: 1.5s, horizontal_steps: [480.0, "
      "640.0], vertical_steps: [4.0, 8.0], max_area: 1000000.0, line_height_clamp: 12.0..=40.0 "
      "}\n"
      "log: " +
      log_path.string() + "\n";
  ASSERT_TRUE(printed.starts_with(header)) << printed;
  const std::string taps = printed.substr(header.size());
  EXPECT_TRUE(taps.starts_with("[notepad.exe] 3 ms via Ocr: \"serendipity\"\n")) << taps;
  EXPECT_EQ(std::count(taps.begin(), taps.end(), '['), 1) << taps;  // one block, one tap
  EXPECT_EQ(read_file(log_path), printed);

  // A second run is appended after the first.
  file = std::fopen(log_path.c_str(), "ab");
  run_with(fake, log_path, file, [](InputSender&) {});
  std::fclose(file);
  auto both = read_file(log_path);
  EXPECT_EQ(both.substr(0, printed.size()), printed);
  EXPECT_EQ(both.substr(printed.size()).substr(0, kProbeBanner.size()), kProbeBanner);
}

TEST(Probe, NamesAnUnknownApplicationWithAQuestionMarkAndRunsWithoutItsFile) {
  testing::TempDir temp;
  auto fake = std::make_shared<FakePlatform>();  // no foreground window, capable
  auto printed = run_with(fake, temp.path() / "probe.log", nullptr,
                          [](InputSender& input) { input.send(InputEvent::tap(5, 5)); });
  EXPECT_NE(printed.find("max_passes: 3,"), std::string::npos);
  EXPECT_NE(printed.find("\n[?] 3 ms"), std::string::npos) << printed;
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "probe.log"));
}

TEST(ProbeTapLines, WritesTheTextItsSentenceAndTraceOrWhatStoppedTheRead) {
  Capture capture;
  capture.request.text = "say \"hi\"";
  capture.request.context_sentence = "They say \"hi\" twice.";
  capture.request.method = store::CaptureMethod::Uia;
  capture.trace = {"uia word", "uia sentence"};
  EXPECT_EQ(probe_tap_lines("notepad.exe", 3, CaptureOutcome::acquired(capture)),
            (std::vector<std::string>{"[notepad.exe] 3 ms via Uia: \"say \\\"hi\\\"\"",
                                      "  sentence: Some(\"They say \\\"hi\\\" twice.\")",
                                      "  trace: uia word · uia sentence"}));
  capture.request.context_sentence.reset();
  capture.request.method = store::CaptureMethod::Ocr;
  EXPECT_EQ(probe_tap_lines("a", 0, CaptureOutcome::acquired(capture))[1], "  sentence: None");
  EXPECT_EQ(probe_tap_lines("notepad.exe", 3, CaptureOutcome::suppressed()),
            std::vector<std::string>{
                "[notepad.exe] 3 ms: suppressed (password, excluded or full screen)"});
  EXPECT_EQ(probe_tap_lines("notepad.exe", 12, CaptureOutcome::nothing(kNoTextUnderPointer)),
            std::vector<std::string>{"[notepad.exe] 12 ms: No text under the pointer"});
}

}  // namespace
}  // namespace quarn::app
