// The text under the pointer on this machine's desktop: a virtual display
// with its buses and a GTK window of known text, read through AT-SPI, and
// the same place read again through screen capture and tesseract.

#include <gtest/gtest.h>

#include <thread>

#include "quarn/app/flow/trigger/pointer_text.hpp"
#include "quarn/app/linux_platform.hpp"
#include "quarn/app/model/capture.hpp"
#include "quarn/app/model/input_events.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/engine_stopwatch.hpp"
#include "quarn/core/language.hpp"
#include "quarn/input/testing/desktop_session.hpp"

namespace quarn::app {
namespace {

using input::testing::DesktopSession;
using input::testing::TextWindow;

const std::string kText =
    "The quick brown fox jumps over the lazy dog. It was not amused at all.\n"
    "A second paragraph follows here, with a few more words in it.";

class PointerOnDesktop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto started = DesktopSession::start();
    if (!started) {
      skip_reason_ = new std::string(started.error());
      return;
    }
    desktop_ = started->release();
    desktop_->export_environment();
    auto window = desktop_->open_text_window(kText);
    if (!window) {
      skip_reason_ = new std::string(window.error());
      return;
    }
    window_ = window->release();
    auto [events, receiver] = input_event_channel();
    // The reads' deadlines leave out tesseract's own time, which a loaded
    // machine (or the address checker) stretches past them: what is checked
    // here is what is read, not how fast.
    auto backends = linux_platform_backends();
    testing::EngineStopwatch::install(backends);
    platform_ = new std::shared_ptr<PlatformLayer>(
        start_input_platform(std::move(events), std::move(backends)));
  }
  static void TearDownTestSuite() {
    delete platform_;
    delete window_;
    delete desktop_;
    delete skip_reason_;
  }
  void SetUp() override {
    if (skip_reason_) GTEST_SKIP() << "no virtual desktop: " << *skip_reason_;
  }

  static CaptureRequest request() {
    core::Settings settings;
    settings.answer_language = "de";
    settings.second_answer_language = "en";
    return build_capture_request(installed_ocr_languages(**platform_), settings, {"en"});
  }

  // The centre of a word of the window, on the screen.
  static input::Point centre_of(const std::string& word) {
    const auto rect = window_->locate(word);
    EXPECT_TRUE(rect.has_value()) << word;
    return rect ? input::Point{rect->centre_x(), rect->y + rect->height / 2} : input::Point{};
  }

  static inline DesktopSession* desktop_ = nullptr;
  static inline TextWindow* window_ = nullptr;
  static inline std::shared_ptr<PlatformLayer>* platform_ = nullptr;
  static inline std::string* skip_reason_ = nullptr;
};

TEST_F(PointerOnDesktop, ReadsTheWordAndItsSentenceThroughTheAccessibilityTree) {
  PlatformLayer& platform = **platform_;
  ASSERT_NE(platform.uia, nullptr) << "UI Automation did not start";
  const auto point = centre_of("lazy");
  // The window registers with the accessibility bus shortly after it shows.
  CaptureOutcome outcome;
  for (int attempt = 0; attempt < 50; ++attempt) {
    outcome = read_text_under_pointer(platform, {}, request(), point.x, point.y);
    if (outcome.kind == CaptureOutcome::Kind::Acquired && outcome.capture->trace.size() == 1) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(outcome.kind, CaptureOutcome::Kind::Acquired);
  const Capture& capture = *outcome.capture;
  EXPECT_EQ(capture.trace, std::vector<std::string>{"uia: text"});
  EXPECT_EQ(capture.request.text, "lazy");
  EXPECT_EQ(capture.request.context_sentence, "The quick brown fox jumps over the lazy dog.");
  EXPECT_EQ(capture.request.method, store::CaptureMethod::Uia);
}

TEST_F(PointerOnDesktop, ReadsTheSamePlaceThroughCaptureAndRecognition) {
  PlatformLayer& platform = **platform_;
  const auto languages = installed_ocr_languages(platform);
  if (languages.empty()) GTEST_SKIP() << "no tesseract language is installed";
  // Without UI Automation the read falls back to recognition.
  const auto uia = std::exchange(platform.uia, nullptr);
  const auto point = centre_of("lazy");
  const auto outcome = read_text_under_pointer(platform, {}, request(), point.x, point.y);
  platform.uia = uia;
  ASSERT_EQ(outcome.kind, CaptureOutcome::Kind::Acquired) << outcome.message;
  const Capture& capture = *outcome.capture;
  EXPECT_EQ(capture.request.text, "lazy");
  EXPECT_EQ(capture.request.method, store::CaptureMethod::Ocr);
  ASSERT_TRUE(capture.request.context_sentence.has_value());
  EXPECT_NE(capture.request.context_sentence->find("brown fox jumps over the lazy dog"),
            std::string::npos)
      << *capture.request.context_sentence;
  EXPECT_EQ(capture.trace.front(), "uia: nothing");
  EXPECT_TRUE(capture.trace.back().starts_with("ocr: pass 1: ")) << capture.trace.back();
  // The anchor is the word on the screen.
  const auto word = window_->locate("lazy");
  EXPECT_NEAR(capture.anchor.x, word->x, 6);
  EXPECT_NEAR(capture.anchor.width, word->width, 8);
}

TEST_F(PointerOnDesktop, CaptureAndTheDesktopFactsNumberAMonitorAlike) {
  PlatformLayer& platform = **platform_;
  const auto point = centre_of("lazy");
  const input::IntPoint at{static_cast<std::int32_t>(point.x), static_cast<std::int32_t>(point.y)};
  const input::MonitorId monitor = platform.windows->monitor_at(at);
  ASSERT_NE(monitor, 0u);
  const auto captured = platform.screen->monitor_for_rect({at.x, at.y, 10, 10});
  ASSERT_TRUE(captured.has_value()) << captured.error().display();
  EXPECT_EQ(captured->id, monitor);
  const auto facts = platform.windows->monitor_facts(monitor);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ((input::IntRect{static_cast<std::int32_t>(captured->left),
                            static_cast<std::int32_t>(captured->top),
                            static_cast<std::int32_t>(captured->right),
                            static_cast<std::int32_t>(captured->bottom)}),
            facts->bounds);
}

}  // namespace
}  // namespace quarn::app
