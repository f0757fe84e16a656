// The console probe: its header, one block per tap, and probe.log.

#include "quarn/app/probe.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/fakes.hpp"

namespace quarn::app {
namespace {

using testing::FakePlatformOptions;

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison and not as an exception.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the probe with the fake platform; `taps` runs on another thread with
// the platform's input channel and closes it at the end.
std::string run_with(FakePlatformOptions platform, const std::filesystem::path& log_path,
                     std::function<void(Sender<InputEvent>&)> taps) {
  // Stands in for the console. The log is opened for appending, so a later run with the same path
  // adds to it.
  std::FILE* out = std::tmpfile();
  std::FILE* file = std::fopen(log_path.c_str(), "ab");
  auto record = platform.record;
  // run_probe occupies the calling thread until the input channel closes, so the events have to
  // come from a second thread. It captures locals by reference and is joined before they go.
  std::thread driver([&] {
    while (!record->started) std::this_thread::yield();
    taps(record->input);
    record->input = Sender<InputEvent>();  // the last sender goes: the probe ends
  });
  // Every read takes 3 ms by the probe's clock.
  auto ticks = std::make_shared<int>(0);
  // The first call gives 0 ms, the second 3 ms, the third 6 ms, so two neighbouring calls are
  // always 3 ms apart. The count sits behind a shared pointer, so copies of the lambda continue
  // one sequence.
  auto now = [ticks] {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(3 * (*ticks)++));
  };
  run_probe(ProbeOptions{log_path, file, out, fake_platform(platform), now});
  driver.join();
  // Closing flushes the log, so the caller can read it back through its path.
  std::fclose(file);
  std::rewind(out);
  std::string text;
  // `c` is an int because EOF must stay distinct from every byte value.
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  return text;
}

InputEvent tap(double x, double y) {
  return InputEvent{InputEvent::Kind::tap, {x, y}};
}

TEST(Probe, PrintsItsHeaderAndOneBlockPerTapToTheConsoleAndTheFile) {
  testing::TempDir temp;
  const auto log_path = temp.path() / "probe.log";
  FakePlatformOptions platform;
  // Shows up in the header as max_passes: 2. The capable platform of the next test gives 3.
  platform.compute_capable = false;
  platform.desktop->foreground = SourceWindow{"notepad.exe", "Notepad", "notes", 5, 9};
  // The x coordinate picks the outcome: 1 is a capture, 2 a suppressed read, and anything else
  // keeps the default kind with a message.
  platform.reader = [](Point point) {
    CaptureOutcome outcome;
    if (point.x == 1) {
      outcome.kind = CaptureOutcome::Kind::acquired;
      outcome.capture.text = "say \"hi\"";
      outcome.capture.sentence = "They say \"hi\" twice.";
      outcome.capture.method = CaptureMethod::Uia;
      outcome.capture.trace = {"uia word", "uia sentence"};
    } else if (point.x == 2) {
      outcome.kind = CaptureOutcome::Kind::suppressed;
    } else {
      outcome.message = "No text under the pointer";
    }
    return outcome;
  };
  auto printed = run_with(platform, log_path, [](Sender<InputEvent>& input) {
    input.send(tap(1, 1));
    // Holds, hotkeys and pointer moves must print nothing. The hold is at (1, 1), where a read
    // would succeed, so a block for it would be noticed.
    input.send(InputEvent{InputEvent::Kind::hold, {1, 1}});
    input.send(InputEvent{InputEvent::Kind::hotkey});
    input.send(InputEvent{InputEvent::Kind::pointer_moved, {4, 4}});
    input.send(tap(2, 2));
    input.send(tap(3, 3));
  });

  // Quotes inside captured text are printed escaped. Only the captured tap has sentence and trace
  // lines; the other two are one line each.
  const std::string expected =
      std::string(kProbeBanner) +
      "\n"
      "UI languages: [\"de-DE\", \"en-GB\"]\n"
      "OCR packs: [\"en-US\"]\n"
      "expansion: ExpansionPolicy { max_passes: 2, budget: 1.5s, horizontal_steps: [480.0, "
      "640.0], vertical_steps: [4.0, 8.0], max_area: 1000000.0, line_height_clamp: 12.0..=40.0 "
      "}\n"
      "log: " +
      log_path.string() +
      "\n"
      "[notepad.exe] 3 ms via Uia: \"say \\\"hi\\\"\"\n"
      "  sentence: Some(\"They say \\\"hi\\\" twice.\")\n"
      "  trace: uia word · uia sentence\n"
      "[notepad.exe] 3 ms: suppressed (password, excluded or full screen)\n"
      "[notepad.exe] 3 ms: No text under the pointer\n";
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(read_file(log_path), expected);

  // A second run is appended after the first.
  run_with(platform, log_path, [](Sender<InputEvent>&) {});
  auto both = read_file(log_path);
  EXPECT_EQ(both.substr(0, expected.size()), expected);
  // A run without taps still writes its header, and it starts right where the first run's text
  // ends.
  EXPECT_EQ(both.substr(expected.size()).substr(0, kProbeBanner.size()), kProbeBanner);
}

TEST(Probe, NamesAnUnknownApplicationWithAQuestionMarkAndRunsWithoutItsFile) {
  testing::TempDir temp;
  FakePlatformOptions platform;  // no foreground window, no reader, capable
  std::FILE* out = std::tmpfile();
  auto record = platform.record;
  std::thread driver([&] {
    while (!record->started) std::this_thread::yield();
    record->input.send(tap(5, 5));
    record->input = Sender<InputEvent>();
  });
  // A clock that stands still makes the read take 0 ms in the expected line.
  auto now = [] { return std::chrono::steady_clock::time_point(); };
  run_probe(ProbeOptions{temp.path() / "probe.log", nullptr, out, fake_platform(platform), now});
  driver.join();
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_NE(text.find("max_passes: 3,"), std::string::npos);
  // With no foreground window the name is `?`, and with no reader the probe prints a message of
  // its own.
  EXPECT_TRUE(text.ends_with("[?] 0 ms: Quarn can't read the text under the pointer yet\n"))
      << text;
  // The path alone creates nothing: with a null file handle the probe writes to the console only.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "probe.log"));
}

}  // namespace
}  // namespace quarn::app
