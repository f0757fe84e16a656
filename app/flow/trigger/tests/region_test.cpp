/*
 * Exercises capture_and_recognize and area_ocr_job against a fake platform, from the rectangle
 * asked for to the text and outcome returned. A test scripts screen text, engine replies or
 * failures on the fake, starts it, finds the monitor's geometry and builds a request. The capture
 * tests then run with a RecognitionContext, which carries the trace, whether recognition ran and
 * the language kept between calls. The area tests call the job directly and check its outcome.
 * Tables of cases build a new fake for each row, so counts of recognitions start from zero.
 */
#include "quarn/app/flow/trigger/region.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/fake_platform.hpp"

namespace quarn::app {
namespace {

using testing::FakePlatform;
using testing::FakePlatformOptions;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Three monitors side by side at scales 1.0, 1.5 and 2.0.
FakePlatformOptions three_monitors(std::vector<std::string> languages = {"en-US"}) {
  FakePlatformOptions options;
  // Bounds and work areas are in physical pixels, so the monitors touch at x = 1920 and 3840
  // whatever their scale. The scale follows from the dpi over 96: 144 / 96 = 1.5 and 192 / 96 =
  // 2.0.
  options.monitors = {
      {.id = 1,
       .bounds = {0, 0, 1920, 1080},
       .work_area = {0, 0, 1920, 1040},
       .dpi = 96,
       .primary = true},
      {.id = 2, .bounds = {1920, 0, 3840, 1080}, .work_area = {1920, 0, 3840, 1040}, .dpi = 144},
      {.id = 3, .bounds = {3840, 0, 5760, 1080}, .work_area = {3840, 0, 5760, 1040}, .dpi = 192},
  };
  options.ocr_languages = std::move(languages);
  return options;
}

// Looks the monitor up through the fake's window interface, as it stands after scripting. Only x
// selects the monitor: y = 10 lies inside each of the three side-by-side monitors, so 10, 2000 and
// 4000 pick the first, second and third.
MonitorGeometry geometry_of(FakePlatform& fake, double x) {
  return monitor_geometry_at(*fake.input.windows, x, 10);
}

CaptureRequest request_for(std::vector<std::string> installed, std::vector<std::string> reading,
                           std::vector<std::string> answers = {"de", "zh-Hans"}) {
  // The three lists share one type, so swapped arguments would still compile: the order is
  // installed, reading, answers. The default answers include zh-Hans, which matters to tests that
  // install a Chinese engine.
  return CaptureRequest{std::move(installed), std::move(reading), std::move(answers)};
}

TEST(CaptureAndRecognize, ConvertsToPhysicalPixelsDoublesSmallScalesAndMapsWordsBack) {
  struct Case {
    const char* name;
    // A physical x that picks the monitor; it need not lie inside the rectangle to capture.
    double monitor_x;
    ScreenRect logical;
    media::CaptureRect physical;
    double upscale;
    ScreenRect area;
  };
  // Logical coordinates keep the monitor's physical origin and scale only the offset from it. At
  // scale 1.5, x = 2020 is 100 past 1920, so it becomes 1920 + 150 = 2070, and width 200 becomes
  // 300. Position and size round separately: 100.5 gives 101 and width 10.5 gives 11, although the
  // rounded edges would be only 10 apart. Clipping keeps what is on the monitor: from x = 100 a
  // huge width leaves 1920 - 100 = 1820, and x = -50 with width 100 leaves 50.
  const Case cases[] = {
      {"scale 1.0", 10, {100, 50, 200, 40}, {100, 50, 200, 40}, 2.0, {100, 50, 200, 40}},
      {"scale 1.5 beside the first",
       2000,
       {2020, 50, 200, 40},
       {2070, 75, 300, 60},
       2.0,
       {2020, 50, 200, 40}},
      {"scale 2.0 is not doubled",
       4000,
       {3900, 50, 100, 40},
       {3960, 100, 200, 80},
       1.0,
       {3900, 50, 100, 40}},
      {"half a pixel rounds away from zero",
       10,
       {100.5, 50.5, 10.5, 10.4},
       {101, 51, 11, 10},
       2.0,
       {101, 51, 11, 10}},
      {"a sliver still takes one column",
       10,
       {100, 50, 0.2, 40},
       {100, 50, 1, 40},
       2.0,
       {100, 50, 1, 40}},
      {"a huge size is clipped to the monitor",
       10,
       {100, 50, 1e12, 1e300},
       {100, 50, 1820, 1030},
       2.0,
       {100, 50, 1820, 1030}},
      {"what lies off the monitor is clipped",
       10,
       {-50, -20, 100, 40},
       {0, 0, 50, 20},
       2.0,
       {0, 0, 50, 20}},
  };
  for (const auto& c : cases) {
    FakePlatform fake(three_monitors());
    // A word in the middle of what is captured.
    const ScreenRect word_physical = {c.physical.x + c.physical.width * 0.25,
                                      c.physical.y + c.physical.height * 0.25,
                                      c.physical.width * 0.5, c.physical.height * 0.5};
    fake.screen->add_words({{"ok", word_physical}});
    auto platform = fake.start();
    const MonitorGeometry monitor = geometry_of(fake, c.monitor_x);
    const auto request = request_for({"en-US"}, {"en"});
    RecognitionContext context(*platform, monitor, request);

    auto captured = capture_and_recognize(context, c.logical);
    // A failed ASSERT leaves the whole test, so later cases do not run; it is needed here because
    // the lines below dereference the result.
    ASSERT_TRUE(captured.has_value()) << c.name;
    EXPECT_EQ(fake.screen->captures().back(), c.physical) << c.name;
    EXPECT_EQ(captured->geometry.upscale, c.upscale) << c.name;
    // The picture keeps the captured size; only what the engine receives is enlarged. At scale 1.5
    // the picture is 300 wide while the engine is given 600 by 120.
    EXPECT_EQ(captured->picture.width, c.physical.width) << c.name;
    // The engine read it enlarged.
    EXPECT_EQ(fake.recognizer->recognized_sizes().back(),
              std::make_pair(static_cast<std::uint32_t>(c.physical.width * c.upscale),
                             static_cast<std::uint32_t>(c.physical.height * c.upscale)))
        << c.name;
    // The area reports what was really captured, after rounding and clipping, in logical pixels.
    // It can therefore differ from the request: width 0.2 comes back as 1.
    EXPECT_EQ(captured->area, c.area) << c.name;
    ASSERT_EQ(captured->lines.size(), 1u) << c.name;
    // The word comes back where it lies on the screen, in monitor-logical pixels.
    const ScreenRect expected = to_monitor_logical(monitor, word_physical);
    // The engine's coordinates must have the upscale divided out, the capture's origin added and
    // the monitor's scale removed. Leaving out any of these would move the word in at least one
    // case; the tolerance allows for floating-point error.
    const ScreenRect got = captured->lines[0].rect;
    EXPECT_NEAR(got.x, expected.x, 1e-3) << c.name;
    EXPECT_NEAR(got.y, expected.y, 1e-3) << c.name;
    EXPECT_NEAR(got.width, expected.width, 1e-3) << c.name;
    EXPECT_EQ(context.trace, std::vector<std::string>{"ocr engine en-US: 1 lines"}) << c.name;
  }
}

TEST(CaptureAndRecognize, FailsWithTheCaptureErrorsTextOrWithoutTextForABlackScreen) {
  struct Case {
    const char* name;
    ScreenRect logical;
    // Runs before the platform starts and prepares the screen for the case.
    std::function<void(FakePlatform&)> script;
    CaptureFailure failure;
  };
  const auto nothing = [](FakePlatform&) {};
  // Values that are not finite are refused as an empty rectangle, whereas the finite 1e12 of the
  // test above is clipped. The black case has a valid rectangle and fails on its pixels, so its
  // failure carries no text.
  const Case cases[] = {
      {"position not a number",
       {std::nan(""), 10, 100, 40},
       nothing,
       {"the capture rect is empty"}},
      {"infinite width", {10, 10, kInf, 40}, nothing, {"the capture rect is empty"}},
      {"infinite position", {-kInf, 10, 100, 40}, nothing, {"the capture rect is empty"}},
      {"off the monitor", {5000, 10, 100, 40}, nothing, {"the capture rect is empty"}},
      {"uniformly black",
       {10, 10, 100, 40},
       [](FakePlatform& fake) {
         // Paints the whole monitor opaque black, so the captured part is black wherever it lies.
         fake.screen->pixels().fill({0, 0, 1920, 1080}, {0, 0, 0, 255});
       },
       {std::nullopt}},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    c.script(fake);
    auto platform = fake.start();
    const MonitorGeometry monitor = geometry_of(fake, 10);
    const auto request = request_for({"en-US"}, {"en"});
    RecognitionContext context(*platform, monitor, request);
    auto captured = capture_and_recognize(context, c.logical);
    ASSERT_FALSE(captured.has_value()) << c.name;
    EXPECT_EQ(captured.error(), c.failure) << c.name;
    // Both kinds of failure must end the call before any recognition is counted as having run.
    EXPECT_FALSE(context.recognition_ran) << c.name;
  }
}

TEST(CaptureAndRecognize, ChoosesTheInstalledLanguageTheUserReadsThenAnswersInThenTheFirst) {
  struct Case {
    std::vector<std::string> installed;
    std::vector<std::string> reading;
    std::vector<std::string> answers;
    std::vector<std::string> trace;
    bool ran;
  };
  // Reading languages come first, then answer languages in the user's order, then the first
  // installed. With reading "it" and answers "fr", "de", the choice is fr-FR although de-DE is
  // installed earlier. A bare "en" matches the installed "en-US".
  const Case cases[] = {
      {{"de-DE", "en-US", "fr-FR"}, {"en"}, {"de", "fr"}, {"ocr engine en-US: 1 lines"}, true},
      {{"de-DE", "en-US", "fr-FR"}, {"it"}, {"fr", "de"}, {"ocr engine fr-FR: 1 lines"}, true},
      {{"de-DE", "en-US", "fr-FR"}, {"it"}, {"es", "pt"}, {"ocr engine de-DE: 1 lines"}, true},
      {{}, {"en"}, {"de", "fr"}, {"ocr: no OCR languages installed"}, false},
  };
  for (const auto& c : cases) {
    FakePlatform fake({.ocr_languages = c.installed});
    fake.screen->add_line("Hello world", 100, 100);
    auto platform = fake.start();
    const MonitorGeometry monitor = geometry_of(fake, 10);
    // The same installed list goes to the fake and to the request, so the languages offered for
    // choice are those the fake was set up with.
    const auto request = request_for(c.installed, c.reading, c.answers);
    RecognitionContext context(*platform, monitor, request);
    auto captured = capture_and_recognize(context, {50, 50, 400, 200});
    // Having no recognition language is not a capture failure: the call still succeeds, with no
    // lines, recognition_ran false and a trace entry that gives the reason.
    ASSERT_TRUE(captured.has_value());
    EXPECT_EQ(context.trace, c.trace);
    EXPECT_EQ(context.recognition_ran, c.ran);
    EXPECT_EQ(captured->lines.empty(), !c.ran);
  }
}

TEST(CaptureAndRecognize, ALanguageThatReadTextIsKeptForTheReadAndABlankReadingIsNot) {
  FakePlatform fake({.ocr_languages = {"en-US", "ja-JP"}});
  auto platform = fake.start();
  const MonitorGeometry monitor = geometry_of(fake, 10);
  const auto request = request_for({"en-US", "ja-JP"}, {"en"});
  RecognitionContext context(*platform, monitor, request);

  // Nothing on the screen: nothing is remembered, so the next call chooses again.
  ASSERT_TRUE(capture_and_recognize(context, {50, 50, 400, 200}).has_value());
  // A blank area proves nothing about the language. Keeping en-US here would fix the choice for
  // later calls before any text had been read.
  EXPECT_FALSE(context.language.has_value());

  fake.screen->add_line("Hello world", 100, 100);
  ASSERT_TRUE(capture_and_recognize(context, {50, 50, 400, 200}).has_value());
  EXPECT_EQ(context.language, "en-US");
  // The first two calls may have run more than one engine, so the count is taken here and only the
  // difference is checked.
  const auto before = fake.recognizer->recognized_sizes().size();

  // Later calls use it at once, with no second-script check.
  fake.screen->clear_text();
  // Digits hold no letters, which in a new context would lead to a try with ja-JP. A rise of
  // exactly one recognition therefore shows that the kept language skips that check.
  fake.screen->add_line("12345", 100, 100);
  ASSERT_TRUE(capture_and_recognize(context, {50, 50, 400, 200}).has_value());
  EXPECT_EQ(fake.recognizer->recognized_sizes().size(), before + 1);
  EXPECT_EQ(context.trace.back(), "ocr engine en-US: 1 lines");
}

TEST(CaptureAndRecognize, TriesLanguagesOfOtherScriptsWhenTheFirstReadingLooksWrong) {
  const testing::TextLayout japanese = {testing::line_of_words("日本語の文章", 100, 100)};
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::vector<std::string> reading;
    std::function<void(FakePlatform&)> script;
    // Expected beginnings of the trace entries, in order; the text an engine failure adds after
    // "failed: " is left open.
    std::vector<std::string> trace;
    std::optional<std::string> language;
  };
  // When another language wins, the trace notes the re-reading first and then sums up under the
  // winner's name. When en-US cannot be created and ja-JP finds nothing either, the summary stays
  // with en-US at 0 lines and no language is kept.
  const Case cases[] = {
      {"an English reading of English text is kept",
       {"en-US", "ja-JP"},
       {"en"},
       [](FakePlatform& fake) { fake.screen->add_line("Plain words", 100, 100); },
       {"ocr engine en-US: 1 lines"},
       "en-US"},
      {"a failed engine is followed by the planned languages",
       {"en-US", "ja-JP"},
       {"en"},
       [&](FakePlatform& fake) {
         fake.recognizer->creation_fails.insert("en-US");
         fake.recognizer->respond("ja-JP", fake.screen->reader(japanese));
       },
       {"ocr engine en-US failed: ", "ocr: ja-JP re-read a line the Latin engine mangled",
        "ocr engine ja-JP: 1 lines"},
       "ja-JP"},
      {"a candidate with no more letters is refused",
       {"en-US", "ja-JP"},
       {"en"},
       [&](FakePlatform& fake) { fake.recognizer->creation_fails.insert("en-US"); },
       {"ocr engine en-US failed: ", "ocr engine en-US: 0 lines"},
       std::nullopt},
      // A reading without letters is checked even when its language's
      // scripts are unknown.
      {"digits in a language of unknown script",
       {"xx-YY", "ja-JP"},
       {"xx"},
       [&](FakePlatform& fake) {
         fake.screen->add_line("12345", 100, 100);
         fake.recognizer->respond("ja-JP", fake.screen->reader(japanese));
       },
       {"ocr: ja-JP re-read a line the Latin engine mangled", "ocr engine ja-JP: 1 lines"},
       "ja-JP"},
  };
  for (const auto& c : cases) {
    FakePlatform fake({.ocr_languages = c.installed});
    c.script(fake);
    auto platform = fake.start();
    const MonitorGeometry monitor = geometry_of(fake, 10);
    const auto request = request_for(c.installed, c.reading);
    RecognitionContext context(*platform, monitor, request);
    ASSERT_TRUE(capture_and_recognize(context, {50, 50, 400, 200}).has_value()) << c.name;
    // Equal sizes are required before the loop, which indexes both lists and would otherwise miss
    // extra entries or read past the end.
    ASSERT_EQ(context.trace.size(), c.trace.size()) << c.name;
    for (std::size_t i = 0; i < c.trace.size(); ++i) {
      EXPECT_TRUE(context.trace[i].starts_with(c.trace[i])) << c.name << ": " << context.trace[i];
    }
    EXPECT_EQ(context.language, c.language) << c.name;
  }
}

// A reading of `layout` by an engine that is `confidence` sure of every word
// (none: an engine that does not say).
media::fake::FakeRecognizer::RespondRows read_with_confidence(FakePlatform& fake,
                                                              const testing::TextLayout& layout,
                                                              std::optional<float> confidence) {
  // The callback owns its copy of the reader and of the confidence, so it can be called after this
  // function has returned.
  return [read = fake.screen->reader(layout), confidence](const core::BgraImage& image,
                                                          const ocr::RowSpan& rows,
                                                          const media::RecognitionLimit& limit) {
    // The layout's own reader does the work, and a failed result passes through unchanged; only
    // the words of a successful reading are altered.
    auto result = read(image, rows, limit);
    if (result) {
      for (auto& line : result->lines) {
        // Overwrites whatever the reader had set, also when there is no value, so an engine that
        // does not say is the same for each word.
        for (auto& word : line.words) word.confidence = confidence;
      }
    }
    return result;
  };
}

// An English line whose "pale" the Latin engine read stretched, and what the
// Chinese engine made of it: the same Latin letters, badly cased, with a stray
// ideograph. Beside it, a Chinese line the Latin engine read as bare digits.
TEST(CaptureAndRecognize, AScriptNobodyReadsReplacesAReadingOnlyWithTextWrittenInIt) {
  testing::TextLayout stretched = {testing::line_of_words("Slowly under a pale sky", 100, 100)};
  // Only the box grows; the text stays correct. Doubt about this reading therefore comes from its
  // shape and not from its letters.
  stretched[0][3].rect.width *= 3.0;  // "pale" three times too wide
  const testing::TextLayout garbled = {
      testing::line_of_words("SLowLy under a palLe Sky \u4E00", 100, 100)};
  // The same line as the Chinese engine read it on a desktop: Latin letters
  // alone, with a full-width comma.
  const testing::TextLayout garbled_latin = {
      testing::line_of_words("SLowLy under a palLe morning Sky.\uFF0C", 100, 100)};
  const testing::TextLayout digits = {testing::line_of_words("11 4 7", 100, 100)};
  const testing::TextLayout chinese = {
      testing::line_of_words("\u5C71\u5DDD\u8349\u6728 \u5929\u7A7A", 100, 100)};
  struct Case {
    const char* name;
    std::vector<std::string> reading;
    // These are references to the layouts declared above, which outlive the table.
    const testing::TextLayout& latin;  // the Latin engine's reading
    const testing::TextLayout& other;  // the Chinese engine's
    std::string language;
    // How sure each engine says it is (none: it does not say).
    std::optional<float> latin_confidence = std::nullopt;
    std::optional<float> other_confidence = std::nullopt;
  };
  // The first two cases differ only in the reading list: the garbled line wins once the user reads
  // "zh". For an English reader the Chinese engine wins only when the first reading has no letters
  // and its own text is really Chinese. A confidence of 85 protects the stretched line even
  // against Chinese text at 95. In the last case the user's other script, that of "ru", has no
  // installed engine, so 92 against 60 changes nothing.
  const Case cases[] = {
      {"an English reader keeps the English reading", {"en"}, stretched, garbled, "en-US"},
      {"a reader of Chinese takes the Chinese engine's",
       {"en", "zh"},
       stretched,
       garbled,
       "zh-Hans"},
      {"Chinese text replaces a reading without letters for anyone",
       {"en"},
       digits,
       chinese,
       "zh-Hans"},
      {"Latin text from the Chinese engine does not replace a reading without letters",
       {"en"},
       digits,
       garbled_latin,
       "en-US"},
      {"nor a stretched reading",  {"en"}, stretched, garbled_latin, "en-US"},
      {"a stretched reading its engine is sure of is kept, even for a reader of Chinese",
       {"en", "zh"},
       stretched,
       chinese,
       "en-US",
       85.0F,
       95.0F},
      {"however much surer the Chinese engine is",
       {"en", "ru"},
       stretched,
       garbled_latin,
       "en-US",
       60.0F,
       92.0F},
  };
  for (const auto& c : cases) {
    FakePlatform fake({.ocr_languages = {"en-US", "zh-Hans"}});
    // Each engine gets its own scripted reading, so the two can disagree about the same pixels.
    fake.recognizer->respond("en-US", read_with_confidence(fake, c.latin, c.latin_confidence));
    fake.recognizer->respond("zh-Hans", read_with_confidence(fake, c.other, c.other_confidence));
    auto platform = fake.start();
    const MonitorGeometry monitor = geometry_of(fake, 10);
    // The default answers contain zh-Hans, so the first case also shows that wanting answers in
    // Chinese does not count as reading Chinese.
    const auto request = request_for({"en-US", "zh-Hans"}, c.reading);
    RecognitionContext context(*platform, monitor, request);
    ASSERT_TRUE(capture_and_recognize(context, {50, 50, 800, 200}).has_value()) << c.name;
    EXPECT_EQ(context.language, c.language) << c.name;
  }
}

// A Russian line as the English engine reads it (Latin lookalikes) and as the
// Russian engine does; an English line as the Russian engine garbles it.
TEST(CaptureAndRecognize, AReadingItsEngineDoubtsGoesToTheOtherScriptsTheUserReads) {
  // Latin letters throughout, while the other text is Cyrillic, so the script alone tells which
  // engine a result came from.
  const std::string lookalike_text = "CTpOKa Ha pyCCKOM";
  const std::string russian_text =
      "\u0441\u0442\u0440\u043E\u043A\u0430 \u043D\u0430 "
      "\u0440\u0443\u0441\u0441\u043A\u043E\u043C";
  const testing::TextLayout lookalikes = {testing::line_of_words(lookalike_text, 100, 100)};
  const testing::TextLayout russian = {testing::line_of_words(russian_text, 100, 100)};
  const testing::TextLayout latin_from_russian = {
      testing::line_of_words("Slowly under a pale sky", 100, 100)};
  struct Case {
    const char* name;
    std::vector<std::string> reading;
    std::optional<float> latin_confidence;
    const testing::TextLayout& russian_reading;
    std::optional<float> russian_confidence;
    std::string language;
    std::size_t recognitions;
  };
  // A second reading wins when the first is doubted, the user reads the other script, the new text
  // is written in it and its engine is surer. So 96 beats 44, while 50 loses to 70 and a Latin
  // text at 90 loses to 60. A confidence of 96 ends after one recognition. Without confidences the
  // second engine is still tried, but the first reading stays.
  const Case cases[] = {
      {"the Russian engine's surer reading replaces the English one's lookalikes",
       {"en", "ru"}, 44.0F, russian, 96.0F, "ru-RU", 2},
      {"a Latin reading its engine is sure of is kept without a second recognition",
       {"en", "ru"}, 96.0F, russian, 96.0F, "en-US", 1},
      {"a doubted reading is kept for a reader of Latin script alone",
       {"en"}, 44.0F, russian, 96.0F, "en-US", 1},
      {"a surer reading in the wrong script is refused",
       {"en", "ru"}, 60.0F, latin_from_russian, 90.0F, "en-US", 2},
      {"a less sure reading is refused", {"en", "ru"}, 70.0F, russian, 50.0F, "en-US", 2},
      {"an engine that says nothing of its doubt is checked by the letters",
       {"en", "ru"}, std::nullopt, russian, std::nullopt, "en-US", 2},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> installed = {"en-US", "ru-RU"};
    FakePlatform fake({.ocr_languages = installed});
    fake.recognizer->respond("en-US", read_with_confidence(fake, lookalikes, c.latin_confidence));
    fake.recognizer->respond("ru-RU",
                             read_with_confidence(fake, c.russian_reading, c.russian_confidence));
    auto platform = fake.start();
    const MonitorGeometry monitor = geometry_of(fake, 10);
    // The only answer language is German, so Russian can come in through the reading list alone.
    const auto request = request_for(installed, c.reading, {"de"});
    RecognitionContext context(*platform, monitor, request);
    auto captured = capture_and_recognize(context, {50, 50, 800, 200});
    ASSERT_TRUE(captured.has_value()) << c.name;
    EXPECT_EQ(context.language, c.language) << c.name;
    // Counts engine runs, which separates a reading kept without a check from one kept after a
    // rejected second try; both end with en-US.
    EXPECT_EQ(fake.recognizer->recognized_sizes().size(), c.recognitions) << c.name;
    ASSERT_EQ(captured->lines.size(), 1u) << c.name;
    // The lines must come from the same engine as the language kept, so a rejected reading must
    // leave no text behind.
    EXPECT_EQ(captured->lines[0].text, c.language == "ru-RU" ? russian_text : lookalike_text)
        << c.name;
  }
}

TEST(AreaOcrJob, ReadsTheWholeAreaOrSaysWhyNot) {
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::vector<std::string> reading;
    std::function<void(FakePlatform&, core::Settings&)> script;
    CaptureOutcome::Kind kind;
    std::string_view message;
  };
  const auto text = [](FakePlatform& fake, core::Settings&) {
    fake.screen->add_line("First line here.", 120, 120);
    fake.screen->add_line("And a second one.", 120, 150);
  };
  // An empty result suggests installing a language when a reading language is missing, as "ja" is
  // here, or when none is installed; otherwise it says there is no readable text. A failed capture
  // gives that same message and not the "gone" of the system error. Both suppressed cases also put
  // text on the screen, so an empty area cannot explain them. The excluded name is matched without
  // regard to case: "secret.exe" covers "Secret.EXE".
  const Case cases[] = {
      {"text", {"en-US"}, {"en"}, text, CaptureOutcome::Kind::Acquired, {}},
      {"an empty area, every reading language installed",
       {"en-US"},
       {"en"},
       [](FakePlatform&, core::Settings&) {},
       CaptureOutcome::Kind::Nothing,
       kNoReadableText},
      {"an empty area, a reading language not installed",
       {"en-US"},
       {"en", "ja"},
       [](FakePlatform&, core::Settings&) {},
       CaptureOutcome::Kind::Nothing,
       kInstallOcrLanguage},
      {"no recognition language at all",
       {},
       {"en"},
       text,
       CaptureOutcome::Kind::Nothing,
       kInstallOcrLanguage},
      {"the capture fails",
       {"en-US"},
       {"en"},
       [](FakePlatform& fake, core::Settings&) {
         fake.screen->pixels().copy_failure = media::CaptureError(os_failure("gone"));
       },
       CaptureOutcome::Kind::Nothing,
       kNoReadableText},
      {"an excluded application",
       {"en-US"},
       {"en"},
       [&](FakePlatform& fake, core::Settings& settings) {
         text(fake, settings);
         fake.show_foreground_app("Secret.EXE");
         settings.excluded_apps = {"secret.exe"};
       },
       CaptureOutcome::Kind::Suppressed,
       {}},
      {"presentation mode",
       {"en-US"},
       {"en"},
       [&](FakePlatform& fake, core::Settings& settings) {
         text(fake, settings);
         fake.show_foreground_app("slides.exe");
         fake.input.windows->set_notification_state(input::notification_state::kPresentationMode);
       },
       CaptureOutcome::Kind::Suppressed,
       {}},
  };
  for (const auto& c : cases) {
    FakePlatform fake({.ocr_languages = c.installed});
    core::Settings settings;
    c.script(fake, settings);
    auto platform = fake.start();
    const auto request = request_for(c.installed, c.reading);
    const ScreenRect area = {100, 100, 400, 100};
    // The job receives no monitor or context and finds the monitor from the area itself, which the
    // check of the bounds below confirms.
    const auto outcome = area_ocr_job(settings, request, *platform, area);
    EXPECT_EQ(outcome.kind, c.kind) << c.name;
    EXPECT_EQ(outcome.message, c.message) << c.name;
    // The outcome's capture is dereferenced only for an acquired result, so the other kinds must
    // stop here.
    if (outcome.kind != CaptureOutcome::Kind::Acquired) continue;
    const Capture& capture = *outcome.capture;
    // The two recognized lines are joined with a single space.
    EXPECT_EQ(capture.request.text, "First line here. And a second one.");
    // The selected area is the whole lookup text, so there is no surrounding sentence or wider
    // context to report.
    EXPECT_FALSE(capture.request.context_sentence.has_value());
    EXPECT_FALSE(capture.request.wider_context.has_value());
    EXPECT_EQ(capture.request.method, store::CaptureMethod::Ocr);
    EXPECT_EQ(capture.trace, std::vector<std::string>{"ocr engine en-US: 2 lines"});
    // The anchor is the area as requested, not the smaller box around the words found.
    EXPECT_EQ(capture.anchor, area);
    EXPECT_EQ(capture.monitor.bounds, (ScreenRect{0, 0, 1920, 1080}));
  }
}

TEST(AreaOcrJob, KeepsTheForegroundApplicationAsTheSource) {
  FakePlatform fake;
  fake.screen->add_line("Some words.", 120, 120);
  // Only the executable name is given here; the "App" and "notes.txt" expected below come from the
  // fake's own defaults.
  fake.show_foreground_app("editor.exe");
  auto platform = fake.start();
  const auto outcome =
      area_ocr_job({}, request_for({"en-US"}, {"en"}), *platform, {100, 100, 400, 100});
  ASSERT_EQ(outcome.kind, CaptureOutcome::Kind::Acquired);
  // The extra parentheses are needed because the preprocessor would otherwise split the braced
  // list at its commas into more macro arguments.
  EXPECT_EQ(outcome.capture->request.source,
            (store::LookupSource{"editor.exe", "App", "notes.txt", std::nullopt}));
}

}  // namespace
}  // namespace quarn::app
