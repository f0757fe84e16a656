#pragma once
// Every platform fake wired into one desktop for flow tests: the input fakes
// (hook, hotkeys, accessibility tree, windows and monitors, clipboard,
// keyboard, a manual clock), a screen that shows lines of words where the
// test puts them, recognition that reads those words back, and the media
// fakes (secrets, speech, spelling, desktop integration, launcher, system
// facts). The screen and the window system agree on the monitors.
//
//   testing::FakePlatform fake;                        // one 1920x1080 monitor at 96 dpi
//   fake.screen->add_line("The quick brown fox.", 100, 200);
//   auto [events, receiver] = input_event_channel();
//   auto platform = fake.start(events);                // start_input_platform on the fakes
//   auto outcome = read_text_under_pointer(*platform, settings, request, 150, 210);
//
// Recognition: every installed language reads the screen's words by
// default; `recognizer->respond(tag, fake.screen->reader(layout))` gives one
// language its own reading. A reader returns what of the words lies inside
// the rectangle last captured on the calling thread, and inside the rows it
// is asked to read, with their boxes in the picture's pixels (a doubled
// picture gives doubled boxes): a word cut by the capture's left or right
// edge keeps only its letters inside, a word not wholly inside vertically is
// not read, so text cut off by the capture is cut off in the reading as well.
// The screen's pixels show each word as a stroke of ink per character.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/input/fake.hpp"
#include "quarn/media/fake/credentials.hpp"
#include "quarn/media/fake/desktop.hpp"
#include "quarn/media/fake/ocr.hpp"
#include "quarn/media/fake/screen.hpp"
#include "quarn/media/fake/speech.hpp"
#include "quarn/media/fake/spelling.hpp"
#include "quarn/media/fake/system.hpp"

namespace quarn::app::testing {

// A word on the screen, physical pixels.
struct ScreenWord {
  std::string text;
  core::ScreenRect rect;
  bool operator==(const ScreenWord&) const = default;
};

// Lines of words, in the order an engine reports them.
using TextLayout = std::vector<std::vector<ScreenWord>>;

// One line of text set in cells: each character `char_width` wide, words
// separated by one blank cell, from (x, y).
std::vector<ScreenWord> line_of_words(const std::string& text, double x, double y,
                                      double char_width = 10.0, double height = 20.0);

class FakeTextScreen final : public media::Screen {
 public:
  explicit FakeTextScreen(std::vector<media::CaptureMonitor> monitors);

  // The pixels: paint, protect (black through the plain copy) and script
  // failures here. Painted white over every monitor at start.
  media::fake::FakeScreen& pixels() { return pixels_; }

  // The words the screen shows.
  void add_line(const std::string& text, double x, double y, double char_width = 10.0,
                double height = 20.0);
  void add_words(std::vector<ScreenWord> line);
  void clear_text();
  TextLayout layout() const;

  // A recognition that reads `layout` (the screen's own words by default)
  // within the last rectangle captured on the calling thread, and there
  // within the rows of the picture it is asked to read.
  using Reader = media::fake::FakeRecognizer::RespondRows;
  Reader reader(std::optional<TextLayout> layout = std::nullopt);

  // Every rectangle the plain copy was asked for, in order.
  std::vector<media::CaptureRect> captures() const;

  std::string_view fallback_name() const override { return pixels_.fallback_name(); }
  Result<media::BgraImage, media::CaptureError> copy_screen(
      const media::CaptureRect& rect) override;
  Result<bool, OsError> fallback_supported() override;
  Result<media::CaptureMonitor, OsError> monitor_for_rect(const media::CaptureRect& rect) override;
  Result<std::unique_ptr<media::FrameCapture>, OsError> start_frame_capture(
      const media::CaptureMonitor& monitor, std::shared_ptr<media::FrameSignal> arrived) override;

 private:
  std::optional<media::CaptureRect> last_capture() const;
  void paint_ink(const ScreenWord& word);

  media::fake::FakeScreen pixels_;
  mutable std::mutex mutex_;
  TextLayout layout_;
  std::vector<media::CaptureRect> captures_;
  std::map<std::thread::id, media::CaptureRect> last_;
};

struct FakePlatformOptions {
  // Monitors, physical pixels; the first is the primary one.
  std::vector<input::fake::FakeMonitor> monitors = {{.id = 1,
                                                     .bounds = {0, 0, 1920, 1080},
                                                     .work_area = {0, 0, 1920, 1040},
                                                     .dpi = 96,
                                                     .primary = true}};
  std::vector<std::string> ocr_languages = {"en-US"};
  bool capable_device = true;
};

class FakePlatform {
 public:
  explicit FakePlatform(FakePlatformOptions options = {});

  input::fake::FakeInput input;
  std::shared_ptr<FakeTextScreen> screen;
  std::shared_ptr<media::fake::FakeRecognizer> recognizer;
  std::shared_ptr<media::fake::FakeSecretStore> secrets;
  std::shared_ptr<media::fake::FakeSpeech> speech;
  std::shared_ptr<media::fake::FakeDictionaries> dictionaries;
  std::shared_ptr<media::fake::FakeDesktop> desktop;
  std::shared_ptr<media::fake::FakeLauncher> launcher;
  std::shared_ptr<media::fake::FakeSystemInfo> system;  // the program is /opt/quarn/bin/quarn

  // The backend tables for start_input_platform (the speaker speaks into
  // `speech`).
  PlatformBackends backends();
  // start_input_platform on these fakes.
  std::shared_ptr<PlatformLayer> start(InputSender events);
  // A layer on the fakes with every event sent into a channel nobody reads.
  std::shared_ptr<PlatformLayer> start();

  // Puts a foreground window of an application on the desktop: window 100 of
  // process 4242, "C:\Apps\<exe>", covering `rect`.
  void show_foreground_app(const std::string& exe, input::IntRect rect = {100, 100, 900, 700},
                           std::optional<std::string> title = "notes.txt");
};

}  // namespace quarn::app::testing
