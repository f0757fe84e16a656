#include "quarn/app/flow/trigger/pointer_text.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stop_token>

#include "quarn/app/flow/trigger/region.hpp"
#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/base/log.hpp"

namespace quarn::app {
namespace {

using input::UiaPointReply;
using input::UiaReadError;
using input::UiaWord;
using input::WordSource;
using testing::FakePlatform;
using testing::FakePlatformOptions;
using ScriptedUia = input::fake::ScriptedUiaClient;
using PointAnswer = Result<UiaPointReply, UiaReadError>;
using OutcomeKind = CaptureOutcome::Kind;
using Rows = ocr::RowSpan;
using Limit = media::RecognitionLimit;

CaptureRequest english_request(std::vector<std::string> installed = {"en-US"},
                               std::vector<std::string> reading = {"en"}) {
  return CaptureRequest{std::move(installed), std::move(reading), {"de", "zh-Hans"}};
}

UiaWord value_word() {
  return UiaWord{"Save", std::nullopt, std::nullopt, ScreenRect{10, 10, 60, 20}, WordSource::Value};
}

PointAnswer reply(input::UiaPointResult result) {
  return UiaPointReply{std::move(result), 7, {}, false};
}

struct Reader {
  FakePlatform fake;
  std::shared_ptr<PlatformLayer> platform;
  std::shared_ptr<ScriptedUia> uia = std::make_shared<ScriptedUia>();

  explicit Reader(FakePlatformOptions options = {}) : fake(std::move(options)) {}
  void start() {
    platform = fake.start();
    platform->uia = uia;
  }
  CaptureOutcome read(double x, double y, const core::Settings& settings = {},
                      const CaptureRequest& request = english_request()) {
    if (!platform) start();
    return read_text_under_pointer(*platform, settings, request, x, y);
  }
};

TEST(TextUnderPointer, RefusesFullScreenPresentationAndExcludedApplications) {
  struct Case {
    const char* name;
    std::optional<std::uint32_t> state;  // none: the query fails
    bool full_screen;
    bool excluded;
    OutcomeKind kind;
  };
  namespace state = input::notification_state;
  const Case cases[] = {
      {"accepts notifications", state::kAcceptsNotifications, true, false, OutcomeKind::Acquired},
      {"busy, a window that does not fill the monitor", state::kBusy, false, false,
       OutcomeKind::Acquired},
      {"busy, a full-screen window", state::kBusy, true, false, OutcomeKind::Suppressed},
      {"a Direct3D game", state::kRunningFullScreen, false, false, OutcomeKind::Suppressed},
      {"presentation mode", state::kPresentationMode, false, false, OutcomeKind::Suppressed},
      {"query failed, a full-screen window", std::nullopt, true, false, OutcomeKind::Suppressed},
      {"query failed, a normal window", std::nullopt, false, false, OutcomeKind::Acquired},
      {"an excluded application", state::kAcceptsNotifications, false, true,
       OutcomeKind::Suppressed},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.show_foreground_app("Editor.exe", c.full_screen
                                                      ? input::IntRect{0, 0, 1920, 1080}
                                                      : input::IntRect{100, 100, 900, 700});
    reader.fake.input.windows->set_notification_state(c.state);
    core::Settings settings;
    if (c.excluded) settings.excluded_apps = {"editor.EXE"};
    reader.uia->answer_point(reply(value_word()));
    const auto outcome = reader.read(300, 300, settings);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    // Refused before UI Automation is asked.
    EXPECT_EQ(reader.uia->points_asked().size(), c.kind == OutcomeKind::Suppressed ? 0u : 1u)
        << c.name;
    if (outcome.kind == OutcomeKind::Acquired) {
      EXPECT_EQ(outcome.capture->request.source.app, "Editor.exe") << c.name;
    }
  }
}

TEST(TextUnderPointer, WithoutAForegroundWindowNothingIsCheckedAndTheSourceIsEmpty) {
  Reader reader;
  reader.fake.input.windows->set_notification_state(input::notification_state::kPresentationMode);
  reader.uia->answer_point(reply(value_word()));
  const auto outcome = reader.read(300, 300);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_EQ(outcome.capture->request.source, store::LookupSource{});
}

TEST(TextUnderPointer, UiAutomationRepliesDecideTheOutcome) {
  struct Case {
    const char* name;
    PointAnswer answer;
    OutcomeKind kind;
    std::vector<std::string> trace_start;  // the first labels; recognition ran after "uia: ..."
    bool recognised;
  };
  const Case cases[] = {
      {"a word of a text pattern",
       reply(UiaWord{"brave", "Hello brave world.", "Before. Hello brave world. After.",
                     ScreenRect{400, 200, 50, 20}, WordSource::TextPattern}),
       OutcomeKind::Acquired,
       {"uia: text"},
       false},
      {"a value", reply(value_word()), OutcomeKind::Acquired, {"uia: value"}, false},
      {"a name",
       reply(UiaWord{"OK", {}, {}, {}, WordSource::Name}),
       OutcomeKind::Acquired,
       {"uia: value"},
       false},
      {"a password field", reply(input::UiaPassword{}), OutcomeKind::Suppressed, {}, false},
      {"the thread is gone", fail(UiaReadError::NotDelivered), OutcomeKind::Suppressed, {}, false},
      {"a newer request replaced it",
       fail(UiaReadError::Superseded),
       OutcomeKind::Suppressed,
       {},
       false},
      {"no reply", fail(UiaReadError::NoReply), OutcomeKind::Acquired, {"uia: nothing"}, true},
      {"nothing", reply(input::UiaNothing{}), OutcomeKind::Acquired, {"uia: nothing"}, true},
      {"a region",
       reply(input::UiaRegion{ScreenRect{0, 0, 800, 600}, ScreenRect{0, 0, 1000, 800}}),
       OutcomeKind::Acquired,
       {"uia: region"},
       true},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.screen->add_line("Words to read here.", 250, 295);
    reader.uia->answer_point(c.answer);
    const auto outcome = reader.read(300, 300);
    ASSERT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(!reader.fake.screen->captures().empty(), c.recognised) << c.name;
    if (outcome.kind != OutcomeKind::Acquired) continue;
    const auto& trace = outcome.capture->trace;
    ASSERT_GE(trace.size(), c.trace_start.size()) << c.name;
    EXPECT_TRUE(std::equal(c.trace_start.begin(), c.trace_start.end(), trace.begin())) << c.name;
    EXPECT_EQ(trace.size() == 1, !c.recognised) << c.name;
  }
}

TEST(TextUnderPointer, AWordFromUiAutomationCarriesItsSentenceOrNoneForAValue) {
  Reader reader;
  reader.fake.show_foreground_app("editor.exe");
  reader.uia->answer_point(
      reply(UiaWord{"brave", "Hello brave world.", "Before. Hello brave world.", std::nullopt,
                    WordSource::TextPattern}));
  reader.uia->answer_point(reply(value_word()));
  auto outcome = reader.read(300.5, 301);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  const Capture& word = *outcome.capture;
  EXPECT_EQ(word.request.text, "brave");
  EXPECT_EQ(word.request.context_sentence, "Hello brave world.");
  EXPECT_EQ(word.request.wider_context, "Before. Hello brave world.");
  EXPECT_EQ(word.request.method, store::CaptureMethod::Uia);
  EXPECT_FALSE(word.request.rect.has_value());
  EXPECT_FALSE(word.request.target_language.has_value());
  EXPECT_EQ(word.anchor, (ScreenRect{300.5, 301, 1, 1}));  // no rectangle: the point itself
  EXPECT_EQ(word.monitor.bounds, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(word.request.source.title, "notes.txt");

  outcome = reader.read(300, 300);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_EQ(outcome.capture->trace, std::vector<std::string>{"uia: value"});
  EXPECT_FALSE(outcome.capture->request.context_sentence.has_value());
  EXPECT_FALSE(outcome.capture->request.wider_context.has_value());
  EXPECT_EQ(outcome.capture->anchor, (ScreenRect{10, 10, 60, 20}));
}

// The whole way through the UI Automation thread and its accessibility tree.
TEST(TextUnderPointer, ReadsAWordOfADocumentThroughTheUiAutomationThread) {
  FakePlatform fake;
  auto& editor =
      fake.input.automation->add_element({.bounds = ScreenRect{0, 0, 800, 600}, .process_id = 42});
  editor.set_document(
      input::fake::FakeDocument("Hello brave new world. Next one.", {.left = 10, .top = 10}));
  const auto where = *editor.document()->centre_of("brave");
  auto platform = fake.start();
  const auto outcome = read_text_under_pointer(*platform, {}, english_request(), where.x, where.y);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_EQ(outcome.capture->request.text, "brave");
  EXPECT_EQ(outcome.capture->request.context_sentence, "Hello brave new world.");
  EXPECT_EQ(outcome.capture->trace, std::vector<std::string>{"uia: text"});
}

TEST(TextUnderPointer, APasswordFieldIsNeverReadNorRecognised) {
  FakePlatform fake;
  fake.screen->add_line("hunter2", 20, 20);
  auto& field = fake.input.automation->add_element({.bounds = ScreenRect{0, 0, 400, 100},
                                                    .process_id = 42,
                                                    .password = true,
                                                    .value = "hunter2"});
  field.set_document(input::fake::FakeDocument("hunter2", {.left = 20, .top = 20}));
  auto platform = fake.start();
  const auto outcome = read_text_under_pointer(*platform, {}, english_request(), 30, 30);
  EXPECT_EQ(outcome.kind, OutcomeKind::Suppressed);
  EXPECT_EQ(field.text_reads(), 0u);
  EXPECT_TRUE(fake.screen->captures().empty());
}

// A tap on `word` of the line `shown` on the screen, over an element whose
// provider gave `text` but not the place of the point.
CaptureOutcome read_over_unplaced_text(Reader& reader, const std::string& text,
                                       const std::string& shown, const std::string& word) {
  reader.fake.screen->add_line(shown, 100, 290);
  reader.uia->answer_point(reply(input::UiaRegion{
      .element_rect = std::nullopt, .window_frame = std::nullopt, .unplaced_text = text}));
  return reader.read(100 + 10.0 * static_cast<double>(shown.find(word)) + 15, 300);
}

// An element whose provider gave its text but not the place of the point:
// the line recognised under the pointer is found in that text, and the word
// and sentence are the text's own, misread letters and all put right.
TEST(TextUnderPointer, ALineRecognisedInAnUnplacedTextGivesTheTextsWordAndSentence) {
  const std::string text =
      "The lighthouse keeper watched the northern horizon every night.\n"
      "A gentle breeze carried the scent of pine across the valley.";
  struct Case {
    const char* name;
    std::string shown;  // the line as recognition reads it
    std::string word;
    std::optional<std::string> sentence;
    bool through_the_text;
  };
  const Case cases[] = {
      {"a line of the text", "A gentle breeze carried the scent of pine", "breeze",
       "A gentle breeze carried the scent of pine across the valley.", true},
      {"a misread line", "The Lighthouse keeper watched the nortbern horizon", "keeper",
       "The lighthouse keeper watched the northern horizon every night.", true},
      {"a line the text lacks", "Nothing of this stands in the text", "this",
       "Nothing of this stands in the text", false},
  };
  for (const auto& c : cases) {
    Reader reader;
    const auto outcome = read_over_unplaced_text(reader, text, c.shown, c.word);
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.name;
    const Capture& capture = *outcome.capture;
    EXPECT_EQ(capture.request.text, c.word) << c.name;
    EXPECT_EQ(capture.request.context_sentence, c.sentence) << c.name;
    EXPECT_EQ(capture.request.method,
              c.through_the_text ? store::CaptureMethod::Uia : store::CaptureMethod::Ocr)
        << c.name;
    EXPECT_EQ(capture.trace.back() == "uia: text at the recognised line", c.through_the_text)
        << c.name;
    if (c.through_the_text) {
      EXPECT_EQ(reader.fake.screen->captures().size(), 1u) << c.name << ": one recognition";
      EXPECT_EQ(capture.request.wider_context, c.sentence) << c.name;
    }
  }
}

// The words near the pointer are recognised first, in a strip of the line;
// when they stand at more than one place in the text, the whole line is
// recognised to tell the places apart.
TEST(TextUnderPointer, AnUnplacedTextIsMatchedByTheNearbyWordsThenByTheWholeLine) {
  const std::string text =
      "Every night the keeper climbed the stairs, then he lit the lamp for the passing ships.\n"
      "Every night the keeper climbed the stairs to watch the storm roll in from the sea.";
  struct Case {
    const char* name;
    std::string shown;
    std::string word;
    std::string sentence;
    std::size_t recognitions;
  };
  const Case cases[] = {
      {"words found at one place", "then he lit the lamp for the passing ships.", "lamp",
       "Every night the keeper climbed the stairs, then he lit the lamp for the passing ships.", 1},
      {"words found at two places",
       "Every night the keeper climbed the stairs to watch the storm roll in", "keeper",
       "Every night the keeper climbed the stairs to watch the storm roll in from the sea.", 2},
  };
  for (const auto& c : cases) {
    Reader reader;
    const auto outcome = read_over_unplaced_text(reader, text, c.shown, c.word);
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.name;
    EXPECT_EQ(outcome.capture->request.text, c.word) << c.name;
    EXPECT_EQ(outcome.capture->request.context_sentence, c.sentence) << c.name;
    const auto captures = reader.fake.screen->captures();
    ASSERT_EQ(captures.size(), c.recognitions) << c.name;
    EXPECT_LE(captures.front().width, 240u) << c.name << ": the strip around the pointer first";
    if (c.recognitions > 1) {
      EXPECT_GT(captures.back().width, captures.front().width) << c.name << ": then more of it";
    }
  }
}

TEST(FirstPointerBox, IsCentredOnThePointerAndKeptInsideTheClip) {
  struct Case {
    const char* name;
    ScreenRect clip;
    double x, y;
    ScreenRect box;
    bool window = false;
  };
  const Case cases[] = {
      {"centred", {0, 0, 1920, 1080}, 960, 540, {640, 460, 640, 160}},
      {"a top left corner", {0, 0, 1920, 1080}, 5, 3, {0, 0, 640, 160}},
      {"a bottom right corner", {0, 0, 1920, 1080}, 1919, 1079, {1280, 920, 640, 160}},
      {"a clip smaller than the box", {100, 100, 300, 100}, 150, 150, {100, 100, 300, 100}},
      {"a monitor left of the primary", {-1280, 0, 1280, 1024}, -1270, 500, {-1280, 420, 640, 160}},
      {"a wide window", {0, 0, 1920, 1080}, 960, 540, {320, 460, 1280, 160}, true},
      {"near a wide window's right edge", {0, 0, 1920, 1080}, 1900, 540, {640, 460, 1280, 160},
       true},
      {"a window narrower than the box", {100, 100, 800, 600}, 500, 300, {100, 220, 800, 160},
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_pointer_box(c.clip, c.x, c.y, c.window), c.box) << c.name;
  }
}

TEST(TextUnderPointer, RecognitionIsClippedToTheWindowFrameOnlyWhenTheFrameHoldsThePointer) {
  struct Case {
    const char* name;
    ScreenRect frame;
    media::CaptureRect first_capture;
  };
  const Case cases[] = {
      {"a frame around the pointer", {200, 250, 300, 100}, {200, 250, 300, 100}},
      {"a frame beside the pointer", {600, 250, 300, 100}, {0, 220, 640, 160}},
      {"a frame off the monitor", {3000, 250, 300, 100}, {0, 220, 640, 160}},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.uia->answer_point(reply(input::UiaRegion{std::nullopt, c.frame}));
    reader.read(300, 300);
    ASSERT_FALSE(reader.fake.screen->captures().empty()) << c.name;
    EXPECT_EQ(reader.fake.screen->captures().front(), c.first_capture) << c.name;
  }
}

TEST(TextUnderPointer, WithoutAnElementRecognitionIsClippedToTheWindowUnderThePointer) {
  struct Case {
    const char* name;
    std::optional<input::IntRect> window;  // a top-level window, left top right bottom
    media::CaptureRect first_capture;
  };
  const Case cases[] = {
      {"a wide window under the pointer", input::IntRect{100, 200, 1700, 800},
       {100, 220, 1280, 160}},
      {"a window narrower than the box", input::IntRect{200, 250, 700, 450}, {200, 250, 500, 160}},
      {"a window elsewhere", input::IntRect{1000, 600, 1800, 1000}, {0, 220, 640, 160}},
      {"no window", std::nullopt, {0, 220, 640, 160}},
  };
  for (const auto& c : cases) {
    Reader reader;
    if (c.window) reader.fake.show_foreground_app("editor.exe", *c.window);
    reader.uia->answer_point(reply(input::UiaNothing{}));
    reader.read(300, 300);
    ASSERT_FALSE(reader.fake.screen->captures().empty()) << c.name;
    EXPECT_EQ(reader.fake.screen->captures().front(), c.first_capture) << c.name;
  }
}

// The panel that a tap hid may still be on the screen: a capture waits for
// it to be gone, the accessibility read, which does not look, does not.
TEST(TextUnderPointer, OnlyACaptureOfTheScreenWaitsForItToSettle) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    input::UiaPointResult answer;
    milliseconds waited;
  };
  const Case cases[] = {
      {"a word through accessibility", value_word(), milliseconds(0)},
      {"recognition", input::UiaNothing{}, milliseconds(60)},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.screen->add_line("Read this word now.", 100, 300);
    reader.uia->answer_point(reply(c.answer));
    reader.start();
    auto clock = reader.fake.input.clock;
    std::optional<input::MonotonicTime> captured_at;
    auto read = reader.fake.screen->reader();
    reader.fake.recognizer->respond(
        "en-US", [&](const core::BgraImage& picture, const Rows& rows, const Limit& limit) {
          if (!captured_at) captured_at = clock->now();
          return read(picture, rows, limit);
        });
    const auto start = clock->now();
    const auto outcome = read_text_under_pointer(*reader.platform, {}, english_request(), 120, 310,
                                                 {}, milliseconds(60));
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.name;
    EXPECT_EQ(clock->slept(), c.waited) << c.name;
    if (captured_at) {
      EXPECT_GE(*captured_at - start, milliseconds(60)) << c.name;
    }
  }
}

TEST(TextUnderPointer, NothingReadableGivesItsMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::vector<std::string> reading;
    std::function<void(FakePlatform&)> script;
    std::string_view message;
  };
  const auto empty = [](FakePlatform&) {};
  const Case cases[] = {
      {"no recognition language", {}, {"en"}, empty, kInstallOcrLanguage},
      {"a reading language without its pack", {"en-US"}, {"en", "ja"}, empty, kInstallOcrLanguage},
      {"every reading language covered", {"en-US"}, {"en"}, empty, kNoTextUnderPointer},
      {"no reading language", {"en-US"}, {}, empty, kNoTextUnderPointer},
      {"a black first capture",
       {"en-US"},
       {"en"},
       [](FakePlatform& fake) {
         fake.screen->pixels().fill({0, 0, 1920, 1080}, {0, 0, 0, 255});
       },
       kNoReadableText},
      {"another capture failure",
       {"en-US"},
       {"en"},
       [](FakePlatform& fake) {
         fake.screen->pixels().copy_failure = media::CaptureError(os_failure("gone"));
       },
       kNoTextUnderPointer},
  };
  for (const auto& c : cases) {
    Reader reader({.ocr_languages = c.installed});
    c.script(reader.fake);
    const auto outcome = reader.read(300, 300, {}, english_request(c.installed, c.reading));
    EXPECT_EQ(outcome.kind, OutcomeKind::Nothing) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
  }
}

TEST(TextUnderPointer, ARecognisedWordIsAnchoredInPhysicalPixelsOfItsMonitor) {
  FakePlatformOptions options;
  options.monitors = {
      {.id = 1,
       .bounds = {0, 0, 1920, 1080},
       .work_area = {0, 0, 1920, 1040},
       .dpi = 96,
       .primary = true},
      {.id = 2, .bounds = {1920, 0, 3840, 1080}, .work_area = {1920, 0, 3840, 1040}, .dpi = 144}};
  Reader reader(options);
  // Characters 15 physical pixels wide on the 1.5 monitor: 10 logical.
  reader.fake.screen->add_line("Read this word now.", 2100, 585, 15, 30);
  reader.fake.show_foreground_app("viewer.exe");
  const auto word = testing::line_of_words("Read this word now.", 2100, 585, 15, 30)[2];
  const auto outcome = reader.read(word.rect.x + 10, word.rect.y + 10);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  const Capture& capture = *outcome.capture;
  EXPECT_EQ(capture.request.text, "word");
  EXPECT_EQ(capture.request.context_sentence, "Read this word now.");
  EXPECT_EQ(capture.request.wider_context, "Read this word now.");
  EXPECT_EQ(capture.request.method, store::CaptureMethod::Ocr);
  EXPECT_EQ(capture.request.source.app, "viewer.exe");
  EXPECT_NEAR(capture.anchor.x, word.rect.x, 1e-3);
  EXPECT_NEAR(capture.anchor.y, word.rect.y, 1e-3);
  EXPECT_NEAR(capture.anchor.width, word.rect.width, 1e-3);
  EXPECT_NEAR(capture.anchor.height, word.rect.height, 1e-3);
  EXPECT_DOUBLE_EQ(capture.monitor.scale, 1.5);
  EXPECT_EQ(capture.trace,
            (std::vector<std::string>{
                "uia: nothing", "ocr engine en-US: 1 lines",
                "ocr: pass 1: 640\u00D7160 \u2192 640\u00D7160 scale 1.0, 1 lines, 0 ms, complete, "
                "19 chars"}));
}

// Lines 25 pixels apart from y = 300 (a gap of 5), the pointer on a word of
// one of them: only the lines that the word's sentence runs over are
// recognised, and the sentence comes out whole.
TEST(TextUnderPointer, RecognisesTheLinesTheSentenceSpansNotTheWholeCapture) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, double>> lines;  // text, top
    const char* word;
    const char* sentence;
    std::size_t lines_read;
  };
  const Case cases[] = {
      {"a sentence inside its line, after another",
       {{"The first line ends here.", 300},
        {"It rained. Then the wind rose.", 325},
        {"The third line ends too.", 350}},
       "wind",
       "Then the wind rose.",
       1},
      {"a sentence that starts its line, whose start the line above shows",
       {{"The first line ends here.", 300},
        {"A second one sits in the middle.", 325},
        {"The third line ends too.", 350}},
       "second",
       "A second one sits in the middle.",
       2},
      {"a sentence over three lines",
       {{"It was late when the", 300}, {"train finally left the", 325}, {"station at noon.", 350}},
       "finally",
       "It was late when the train finally left the station at noon.",
       3},
      {"the next paragraph is left unread",
       {{"The first line ends", 300}, {"here at last.", 325}, {"Far below it.", 380}},
       "here",
       "The first line ends here at last.",
       2},
  };
  for (const auto& c : cases) {
    Reader reader;
    for (const auto& [text, top] : c.lines) reader.fake.screen->add_line(text, 100, top);
    const auto words = [&] {
      for (const auto& [text, top] : c.lines) {
        for (const auto& word : testing::line_of_words(text, 100, top)) {
          if (word.text == c.word) return word;
        }
      }
      return testing::ScreenWord{};
    }();
    const auto outcome = reader.read(words.rect.x + 5, words.rect.y + 10);
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.name;
    EXPECT_EQ(outcome.capture->request.text, c.word) << c.name;
    EXPECT_EQ(outcome.capture->request.context_sentence, c.sentence) << c.name;
    EXPECT_EQ(reader.fake.screen->captures().size(), 1u) << c.name;
    EXPECT_EQ(reader.fake.recognizer->recognized_sizes().size(), c.lines_read) << c.name;
    const std::string lines_label = "ocr engine en-US: " + std::to_string(c.lines_read) + " lines";
    EXPECT_NE(std::find(outcome.capture->trace.begin(), outcome.capture->trace.end(), lines_label),
              outcome.capture->trace.end())
        << c.name;
  }
}

// A line longer than the first box, the pointer near its start.
constexpr const char* kLongLine =
    "The quick brown fox jumps over the lazy dog and then it keeps on running "
    "far away into the dark green forest beyond the river bend.";

TEST(TextUnderPointer, WidensWhileTheTextIsCutUpToThePassLimit) {
  struct Case {
    const char* name;
    bool capable;
    std::size_t passes;
    std::string_view sentence_end;
  };
  const Case cases[] = {
      {"a capable device takes three passes", true, 3, "river bend."},
      {"otherwise two", false, 2, "\u2026"},
  };
  for (const auto& c : cases) {
    Reader reader({.capable_device = c.capable});
    reader.fake.screen->add_line(kLongLine, 100, 500);
    const auto outcome = reader.read(150, 510);
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.name;
    EXPECT_EQ(reader.fake.screen->captures().size(), c.passes) << c.name;
    EXPECT_EQ(outcome.capture->request.text, "quick") << c.name;
    EXPECT_TRUE(outcome.capture->request.context_sentence->ends_with(c.sentence_end)) << c.name;
    EXPECT_TRUE(outcome.capture->trace.back().starts_with("ocr: pass 1: 640\u00D7160")) << c.name;
  }
}

TEST(TextUnderPointer, TheScreensTextNeverEntersTheTrace) {
  Reader reader;
  reader.fake.screen->add_line(kLongLine, 100, 500);
  const auto outcome = reader.read(150, 510);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  for (const auto& label : outcome.capture->trace) {
    EXPECT_EQ(label.find("quick"), std::string::npos) << label;
    EXPECT_EQ(label.find("forest"), std::string::npos) << label;
  }
  EXPECT_NE(outcome.capture->trace.back().find(" | pass 2: "), std::string::npos)
      << outcome.capture->trace.back() << " / " << *outcome.capture->request.context_sentence;
}

TEST(TextUnderPointer, ASecondPassThatReadsTheSameSentenceEndsTheWidening) {
  Reader reader;
  // Complete, but ending within a line height of the first box's right edge.
  reader.fake.screen->add_line("Short words end right here, all of them.", 315, 300);
  const auto outcome = reader.read(400, 310);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_EQ(reader.fake.screen->captures().size(), 2u);
  // The second pass's reading, which is not cut, is the one kept.
  EXPECT_EQ(outcome.capture->request.context_sentence, "Short words end right here, all of them.");
  const std::string& label = outcome.capture->trace.back();
  EXPECT_NE(label.find("cut right, 40 chars | pass 2: "), std::string::npos) << label;
  EXPECT_TRUE(label.ends_with("complete, 40 chars")) << label;
}

TEST(TextUnderPointer, APassThatReadsLessEndsTheWideningWithTheEarlierReading) {
  Reader reader;
  reader.fake.screen->add_line(kLongLine, 100, 500);
  const testing::TextLayout shorter = {testing::line_of_words("The end.", 100, 500)};
  int calls = 0;
  auto full = reader.fake.screen->reader();
  auto partial = reader.fake.screen->reader(shorter);
  reader.fake.recognizer->respond(
      "en-US", [&](const core::BgraImage& picture, const Rows& rows, const Limit& limit) {
        return ++calls == 1 ? full(picture, rows, limit) : partial(picture, rows, limit);
      });
  const auto outcome = reader.read(150, 510);
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_EQ(reader.fake.screen->captures().size(), 2u);
  EXPECT_TRUE(outcome.capture->request.context_sentence->starts_with("The quick brown fox"));
  EXPECT_TRUE(outcome.capture->request.context_sentence->ends_with("\u2026"));
}

TEST(TextUnderPointer, NoFurtherPassWhenItWouldRunOverTheTimeBudget) {
  struct Case {
    std::chrono::milliseconds per_pass;
    std::size_t passes;
  };
  const Case cases[] = {{std::chrono::milliseconds(100), 3},
                        {std::chrono::milliseconds(600), 2},
                        {std::chrono::milliseconds(800), 1}};
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.screen->add_line(kLongLine, 100, 500);
    auto read = reader.fake.screen->reader();
    auto clock = reader.fake.input.clock;
    reader.fake.recognizer->respond(
        "en-US", [&](const core::BgraImage& picture, const Rows& rows, const Limit& limit) {
          clock->advance(c.per_pass);
          return read(picture, rows, limit);
        });
    ASSERT_EQ(reader.read(150, 510).kind, OutcomeKind::Acquired);
    EXPECT_EQ(reader.fake.screen->captures().size(), c.passes) << c.per_pass.count() << " ms";
  }
}

// A column of lines far wider than the first box, and passes so slow that
// the budget allows no widening: the capture cuts every line at both sides.
TEST(TextUnderPointer, LinesCutByTheBudgetAreNotJoinedIntoOneSentence) {
  const char* lines[] = {
      "the northern road ran past farms and orchards where apples ripened late in the year and "
      "nobody picked them",
      "the middle road ran past mills and quarries where workers cut grey stone for the new "
      "cathedral in town",
      "the southern road ran past lakes and marshes where herons waited among the reeds for the "
      "evening fish"};
  Reader reader;
  for (int i = 0; i < 3; ++i) reader.fake.screen->add_line(lines[i], 100, 500 + 25 * i);
  auto read = reader.fake.screen->reader();
  auto clock = reader.fake.input.clock;
  reader.fake.recognizer->respond(
      "en-US", [&](const core::BgraImage& picture, const Rows& rows, const Limit& limit) {
        clock->advance(std::chrono::milliseconds(800));
        return read(picture, rows, limit);
      });
  const auto outcome = reader.read(490, 535);  // "quarries" on the middle line
  ASSERT_EQ(outcome.kind, OutcomeKind::Acquired);
  EXPECT_EQ(reader.fake.screen->captures().size(), 1u);
  EXPECT_EQ(outcome.capture->request.text, "quarries");
  const std::string sentence = outcome.capture->request.context_sentence.value_or("");
  EXPECT_TRUE(sentence.starts_with("\u2026") && sentence.ends_with("\u2026")) << sentence;
  EXPECT_NE(sentence.find("mills and quarries where"), std::string::npos) << sentence;
  for (const char* other : {"orchards", "apples", "marshes", "herons", "northern", "southern"}) {
    EXPECT_EQ(sentence.find(other), std::string::npos) << sentence;
  }
}

// A recognition that takes `length` on the read's clock, in steps of 100 ms,
// unless it is given up first.
media::fake::FakeRecognizer::RespondRows taking(std::shared_ptr<input::fake::ManualClock> clock,
                                                testing::FakeTextScreen::Reader read,
                                                std::chrono::milliseconds length) {
  return [clock, read, length](const core::BgraImage& picture, const Rows& rows,
                               const Limit& limit) {
    for (auto spent = std::chrono::milliseconds(0); spent < length;
         spent += std::chrono::milliseconds(100)) {
      if (limit.reached()) {
        return Result<media::EngineResult, OsError>(fail(OsError(os_codes::kAbort, "given up")));
      }
      clock->advance(std::chrono::milliseconds(100));
    }
    return read(picture, rows, limit);
  };
}

TEST(TextUnderPointer, ARecognitionThatCannotFinishInTimeIsGivenUpNotAwaited) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    std::vector<milliseconds> passes;  // how long each pass's recognition would take
    OutcomeKind kind;
    milliseconds read_time;  // on the read's clock, when it ended
  };
  const Case cases[] = {
      {"a slow second pass: the first pass's reading",
       {milliseconds(300), milliseconds(5000)},
       OutcomeKind::Acquired,
       milliseconds(1500)},
      {"a first pass slower than twice the budget: nothing",
       {milliseconds(9000)},
       OutcomeKind::Nothing,
       milliseconds(3000)},
      {"a first pass within twice the budget is awaited",
       {milliseconds(2000)},
       OutcomeKind::Acquired,
       milliseconds(2000)},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.screen->add_line(kLongLine, 100, 500);
    auto clock = reader.fake.input.clock;
    auto read = reader.fake.screen->reader();
    std::size_t pass = 0;
    auto respond = [&](const core::BgraImage& picture, const Rows& rows, const Limit& limit) {
      const auto length = c.passes[std::min(pass++, c.passes.size() - 1)];
      return taking(clock, read, length)(picture, rows, limit);
    };
    reader.fake.recognizer->respond("en-US", media::fake::FakeRecognizer::RespondRows(respond));
    const auto start = clock->now();
    const auto outcome = reader.read(150, 510);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(clock->now() - start, c.read_time) << c.name;
    if (outcome.kind == OutcomeKind::Acquired) {
      EXPECT_EQ(outcome.capture->request.text, "quick") << c.name;
    } else {
      EXPECT_EQ(outcome.message, "No text under the pointer") << c.name;
    }
  }
}

TEST(TextUnderPointer, AStoppedReadGivesUpItsRecognition) {
  Reader reader;
  reader.fake.screen->add_line(kLongLine, 100, 500);
  reader.start();
  std::stop_source stop;
  stop.request_stop();
  const auto outcome =
      read_text_under_pointer(*reader.platform, {}, english_request(), 150, 510, stop.get_token());
  EXPECT_EQ(outcome.kind, OutcomeKind::Nothing);
  EXPECT_TRUE(reader.fake.recognizer->recognized_sizes().empty());
}

TEST(TextUnderPointer, TheRecognisedWordLosesThePunctuationAroundIt) {
  struct Case {
    const char* line;
    double x;  // the pointer, in the line of 10-pixel cells from 100
    const char* word;
  };
  const Case cases[] = {
      {"The first frost.", 255, "frost"},  // the pointer on the full stop after it
      {"\"Hello,\" she said.", 120, "Hello"},
      {"(see e-mail) now", 175, "mail"},  // "e-mail)" from 150: the pointer on "m"
      {"(see e-mail) now", 152, "e"},
      {"It costs 1999 in all.", 195, "1999"},
      {"well -- said", 162, "--"},  // nothing but punctuation stays as read
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.screen->add_line(c.line, 100, 300);
    const auto outcome = reader.read(c.x, 310);
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.line;
    EXPECT_EQ(outcome.capture->request.text, c.word) << c.line << " at " << c.x;
  }
}

// A terminal's frame around the text: bars or box drawing at the line ends.
TEST(TextUnderPointer, TheSentenceOfAFramedTextLeavesTheFrameOut) {
  struct Case {
    const char* name;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"bars", "| The first frost came |", "| early that year. |"},
      {"box drawing", "\u2502 The first frost came \u2502", "\u2502 early that year. \u2502"},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fake.screen->add_line(c.first, 100, 300);
    reader.fake.screen->add_line(c.second, 100, 325);
    const auto outcome = reader.read(175, 310);  // "first"
    ASSERT_EQ(outcome.kind, OutcomeKind::Acquired) << c.name;
    EXPECT_EQ(outcome.capture->request.text, "first") << c.name;
    EXPECT_EQ(outcome.capture->request.context_sentence, "The first frost came early that year.")
        << c.name;
  }
}

}  // namespace
}  // namespace quarn::app
