/*
 * Checks how a picture becomes a page of lines and words, with a scripted recognizer in place of
 * the platform. A picture given to ocr_recognize gets an engine from the cache, is fitted to the
 * engine's maximum dimension and is read, and the boxes are then mapped back to the given picture.
 * Tests script the fake first and read its counters afterwards, so work that was skipped shows as
 * clearly as work that was done. The fake and the cache are shared within a test, which lets the
 * script change between two calls.
 */
#include "quarn/media/ocr.hpp"

#include <future>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/media/fake/ocr.hpp"

namespace quarn::media {
namespace {

using fake::FakeRecognizer;
using ::testing::HasSubstr;

core::BgraImage blank(std::uint32_t width, std::uint32_t height) {
  // The cast comes first so that the byte count, four a pixel, is not worked out in 32 bits.
  return {std::vector<std::uint8_t>(std::size_t{width} * height * 4, 255), width, height};
}

EngineResult one_word(float x, float y, float width, float height) {
  return {{{"word", {{"word", x, y, width, height, std::nullopt}}}}, std::nullopt};
}

// The cache is built from the recognizer, so the recognizer must be declared first. Both refer to
// one object, and a test can change it after the cache exists.
struct OcrFixture {
  std::shared_ptr<FakeRecognizer> recognizer = std::make_shared<FakeRecognizer>();
  OcrEngineCache cache{recognizer};
};

TEST(OcrRecognize, AnEmptyPictureIsRefusedBeforeTheCacheIsTouched) {
  OcrFixture f;
  for (auto [width, height] : {std::pair{0u, 10u}, {10u, 0u}}) {
    auto page = ocr_recognize(f.cache, blank(width, height), "en-US");
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().display(), "there is nothing to recognise in an empty image");
  }
  // No engine was made for an ordinary tag, so the size check comes before the engine is looked
  // up.
  EXPECT_EQ(f.cache.size(), 0u);
  EXPECT_EQ(f.recognizer->engines_created(), 0);
}

TEST(OcrRecognize, AMissingLanguagePackIsNotCached) {
  OcrFixture f;
  auto missing = ocr_recognize(f.cache, blank(4, 4), "ja");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().display(), "no OCR language pack is installed for ja");

  // Installed, but its engine cannot be made: the platform's error is dropped.
  f.recognizer->installed.push_back("ja");
  f.recognizer->creation_fails.insert("ja");
  EXPECT_EQ(error_text(ocr_recognize(f.cache, blank(4, 4), "ja")),
            "no OCR language pack is installed for ja");
  // Neither failure left an entry; a remembered one would keep ja refused after its pack was
  // installed.
  EXPECT_EQ(f.cache.size(), 0u);

  // Once the engine can be made, the next call asks again and succeeds.
  f.recognizer->creation_fails.clear();
  EXPECT_TRUE(ocr_recognize(f.cache, blank(4, 4), "ja").has_value());
  EXPECT_EQ(f.cache.size(), 1u);
}

TEST(OcrRecognize, ALimitReachedBeforeOrDuringTheEnginesWorkAbandonsTheRecognition) {
  OcrFixture f;
  const std::string abandoned = "the recognition was abandoned at its time limit";
  const RecognitionLimit reached{[] { return true; }};
  EXPECT_EQ(error_text(ocr_recognize(f.cache, blank(4, 4), "en-US", reached)), abandoned);
  EXPECT_TRUE(f.recognizer->recognized_sizes().empty());  // the engine was not asked

  // The engine gives up part way: an abort, not a failure of the platform.
  f.recognizer->respond("en-US", [](const core::BgraImage&, const RecognitionLimit& limit) {
    EXPECT_TRUE(limit.reached());
    // The abort code is what becomes the time limit text. Another code, such as kFail, reaches the
    // caller with the platform's own message.
    return Result<EngineResult, OsError>(fail(OsError(os_codes::kAbort, "given up")));
  });
  int asked = 0;
  // The first question makes asked 1, and 1 > 1 is false, so the check ahead of the engine passes.
  // The second, put by the reply above, makes it 2 and gets a yes. One more question ahead of the
  // engine would end the call before the reply ran.
  const RecognitionLimit second_question{[&] { return ++asked > 1; }};
  EXPECT_EQ(error_text(ocr_recognize(f.cache, blank(4, 4), "en-US", second_question)), abandoned);
}

TEST(OcrRecognize, AnInvalidTagIsAOsError) {
  OcrFixture f;
  // A malformed tag is told apart from a missing pack: here the caller gets the platform's message
  // and code.
  f.recognizer->invalid_tags.insert("??");
  EXPECT_EQ(error_text(ocr_recognize(f.cache, blank(4, 4), "??")),
            "the language tag is not valid (0x80070057)");
  EXPECT_EQ(f.cache.size(), 0u);
}

TEST(OcrEngineCache, KeepsOneEnginePerTagAsWrittenCaseSensitively) {
  OcrFixture f;
  ASSERT_TRUE(ocr_recognize(f.cache, blank(4, 4), "en-US").has_value());
  ASSERT_TRUE(ocr_recognize(f.cache, blank(4, 4), "en-US").has_value());
  EXPECT_EQ(f.recognizer->engines_created(), 1);
  ASSERT_TRUE(ocr_recognize(f.cache, blank(4, 4), "en-us").has_value());
  EXPECT_EQ(f.recognizer->engines_created(), 2);
  EXPECT_EQ(f.cache.size(), 2u);
}

// Engines not asked for in a while are released, except the kept ones (the
// languages a tap reads in first), however long they idle and whichever was
// used last; one asked for again is made anew.
TEST(OcrEngineCache, ReleasesEnginesUnusedForAWhileButTheKeptOnes) {
  using std::chrono::minutes;
  auto recognizer = std::make_shared<FakeRecognizer>();
  recognizer->installed = {"en-US", "ru", "zh-Hans"};
  std::chrono::steady_clock::time_point now{};
  // The cache reads the time through a reference to now, so now must outlive it. Moving now ages
  // the engines without any sleeping.
  OcrEngineCache cache(recognizer, [&] { return now; });
  // A failed assertion leaves the lambda, not the test, so the steps after a failed ask still run.
  auto ask = [&](const char* tag) { ASSERT_TRUE(cache.engine_for(tag).has_value()) << tag; };
  const std::vector<std::string> keep = {"en-US"};

  ask("en-US");  // at 0
  now += minutes(2);
  ask("ru");  // at 2
  now += minutes(2);
  ask("zh-Hans");     // at 4, the latest
  now += minutes(4);  // at 8: en-US idle 8, ru idle 6, zh-Hans idle 4

  EXPECT_EQ(cache.release_unused(minutes(10), keep), 0u);
  // Against a limit of 5, en-US at 8 is over but kept, ru at 6 goes, and zh-Hans at 4 is still
  // within it.
  EXPECT_EQ(cache.release_unused(minutes(5), keep), 1u) << "only ru was idle that long";
  EXPECT_EQ(cache.size(), 2u);
  now += minutes(30);
  EXPECT_EQ(cache.release_unused(minutes(5), keep), 1u) << "the latest (zh-Hans) goes too";
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(recognizer->engines_created(), 3);
  ask("en-US");
  EXPECT_EQ(recognizer->engines_created(), 3) << "the kept engine was made anew";
  ask("ru");
  EXPECT_EQ(recognizer->engines_created(), 4) << "a released engine is made again on use";
  now += minutes(30);
  // Both engines were last asked for at 38 and it is now 68, so each has idled 30 minutes.
  EXPECT_EQ(cache.release_unused(minutes(5), {}), 2u) << "nothing kept: every idle engine goes";

  // An engine still in use when it is released stays usable by its holder.
  auto held = cache.engine_for("ru");
  ASSERT_TRUE(held.has_value());
  now += minutes(30);
  // The cache drops its entry here while held still owns the engine, so a release cannot destroy
  // an engine in the middle of a recognition.
  EXPECT_EQ(cache.release_unused(minutes(5), keep), 1u);
  EXPECT_TRUE((*held)->recognize(blank(4, 4), {0, 4}, RecognitionLimit{}).has_value());
}

TEST(OcrRecognize, RecognitionsRunInParallelAndDoNotHoldTheCache) {
  OcrFixture f;
  f.recognizer->installed = {"en-US", "ru"};
  // The gate is closed before the threads start; otherwise one recognition could finish before the
  // other began, and nothing would show that they overlap.
  f.recognizer->gate.close();
  auto first =
      std::async(std::launch::async, [&] { return ocr_recognize(f.cache, blank(4, 4), "en-US"); });
  auto second =
      std::async(std::launch::async, [&] { return ocr_recognize(f.cache, blank(4, 4), "en-US"); });
  ASSERT_TRUE(f.recognizer->gate.wait_for_arrivals(2)) << "the recognitions ran one at a time";
  // No engine exists for ru yet, so this call has to add one to the cache while both recognitions
  // are still held at the gate.
  EXPECT_TRUE(f.cache.engine_for("ru").has_value()) << "the cache was locked during recognition";
  f.recognizer->gate.open();
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  // One engine is for ru and one for en-US: two threads asking for the same new tag must end up
  // sharing an engine.
  EXPECT_EQ(f.recognizer->engines_created(), 2);
}

TEST(OcrRecognize, ScalesDownToTheMaximumDimensionAndMapsBoxesBack) {
  struct Case {
    std::uint32_t width, height;
    std::pair<std::uint32_t, std::uint32_t> recognized;
    core::ScreenRect word;
  };
  // Each axis is mapped back by its own ratio of given to recognized size. At 5200 by 100 both
  // ratios are 2, so the engine's box 100, 10, 40, 20 doubles. At 10000 by 1 the horizontal ratio
  // is 10000 / 2600, and 100 becomes about 384.6.
  const Case cases[] = {
      {5200, 100, {2600, 50}, {200, 20, 80, 40}},
      // floor(0.26) = 0 becomes 1; the vertical factor stays 1.0
      {10000, 1, {2600, 1}, {384.61538461538464, 10, 153.84615384615384, 20}},
      {100, 5200, {50, 2600}, {200, 20, 80, 40}},
      {2600, 100, {2600, 100}, {100, 10, 40, 20}},  // the longer side equals the maximum
  };
  for (const Case& c : cases) {
    OcrFixture f;
    f.recognizer->max_dimension = 2600;
    f.recognizer->respond("en-US", one_word(100, 10, 40, 20));
    auto page = ocr_recognize(f.cache, blank(c.width, c.height), "en-US");
    ASSERT_TRUE(page.has_value()) << page.error().display();
    ASSERT_EQ(f.recognizer->recognized_sizes().size(), 1u);
    EXPECT_EQ(f.recognizer->recognized_sizes()[0], c.recognized) << c.width << "x" << c.height;
    ASSERT_EQ(page->lines.size(), 1u);
    EXPECT_EQ(page->lines[0].words[0].rect, c.word) << c.width << "x" << c.height;
  }
}

TEST(OcrRecognize, ReadsOnlyTheRowsAskedForCutToThePicture) {
  struct Case {
    const char* name;
    std::uint32_t height;
    std::optional<ocr::RowSpan> rows;
    std::optional<ocr::RowSpan> read;  // none: refused as empty
  };
  // The end row is exclusive, and a span is cut to the picture: 90 to 500 becomes 90 to 100, while
  // 150 to 200 has nothing left. Scaling rounds outwards so that no requested row is lost: 1001 /
  // 2 = 500.5 goes down to 500 and 2001 / 2 = 1000.5 goes up to 1001.
  const Case cases[] = {
      {"all of them by default", 100, std::nullopt, ocr::RowSpan{0, 100}},
      {"a band", 100, ocr::RowSpan{10, 30}, ocr::RowSpan{10, 30}},
      {"rows past the bottom", 100, ocr::RowSpan{90, 500}, ocr::RowSpan{90, 100}},
      {"rows below the picture", 100, ocr::RowSpan{150, 200}, std::nullopt},
      {"no rows", 100, ocr::RowSpan{40, 40}, std::nullopt},
      {"the rows of a picture scaled down by half", 5200, ocr::RowSpan{1001, 2001},
       ocr::RowSpan{500, 1001}},
  };
  for (const Case& c : cases) {
    OcrFixture f;
    f.recognizer->max_dimension = 2600;
    // This stays empty unless the reply runs, so a refused case also proves that the engine was
    // not asked.
    std::optional<ocr::RowSpan> read;
    f.recognizer->respond(
        "en-US", [&](const core::BgraImage&, const ocr::RowSpan& rows, const RecognitionLimit&) {
          read = rows;
          return Result<EngineResult, OsError>(EngineResult{});
        });
    auto page = ocr_recognize(f.cache, blank(100, c.height), "en-US", {}, c.rows);
    EXPECT_EQ(page.has_value(), c.read.has_value()) << c.name;
    EXPECT_EQ(read, c.read) << c.name;
  }
}

TEST(OcrRecognize, EnlargesAsAskedWithinTheMaximumDimension) {
  struct Case {
    std::uint32_t width;
    std::uint32_t enlarge;
    std::uint32_t read_width;
  };
  // Enlarging is done in full or not at all: 1000 * 2 = 2000 fits within 2600, but 1500 * 2 = 3000
  // does not, so that picture is read at 1500 and not stretched to 2600.
  const Case cases[] = {{100, 1, 100}, {100, 2, 200}, {1000, 2, 2000}, {1500, 2, 1500}};
  for (const Case& c : cases) {
    OcrFixture f;
    f.recognizer->max_dimension = 2600;
    f.recognizer->respond("en-US", one_word(10, 4, 20, 8));
    auto page = ocr_recognize(f.cache, blank(c.width, 10), "en-US", {}, std::nullopt, c.enlarge);
    ASSERT_TRUE(page.has_value()) << c.width;
    EXPECT_EQ(f.recognizer->recognized_sizes().back().first, c.read_width) << c.width;
    // The engine's boxes are in the given picture's pixels either way.
    EXPECT_EQ(page->lines[0].words[0].rect, (core::ScreenRect{10, 4, 20, 8})) << c.width;
  }
}

TEST(OcrRecognize, PlatformFailuresAfterTheEngineAreErrors) {
  OcrFixture f;
  f.recognizer->respond("en-US", [](const core::BgraImage&) -> Result<EngineResult, OsError> {
    return fail(OsError(os_codes::kFail, "the engine stopped"));
  });
  EXPECT_EQ(error_text(ocr_recognize(f.cache, blank(4, 4), "en-US")),
            "the engine stopped (0x80004005)");
  // The failing reply is still in place, so seeing this error instead shows that the maximum
  // dimension is asked for before the recognition. An error without a message displays as its code
  // alone.
  f.recognizer->max_dimension_failure = OsError(os_codes::kAccessDenied);
  EXPECT_EQ(error_text(ocr_recognize(f.cache, blank(4, 4), "en-US")), "0x80070005");
}

TEST(ConvertOcrResult, LinesHoldTheUnionOfTheirWords) {
  EngineResult result;
  result.lines = {
      {"two words",
       {{"two", 10, 20, 30, 10, std::nullopt}, {"words", 45, 18, 50, 14, std::nullopt}}},
      {"", {}},
  };
  result.text_angle = 1.5;
  // Horizontal values double and vertical ones halve, so the words become 20, 10, 60, 5 and 90, 9,
  // 100, 7. Together they span 20 to 190 across and 9 to 16 down, which is the rectangle 20, 9,
  // 170, 7.
  const OcrPage page = convert_ocr_result(result, 2.0, 0.5);
  ASSERT_EQ(page.lines.size(), 2u);
  EXPECT_EQ(page.lines[0].text, "two words");
  EXPECT_EQ(page.lines[0].words[1], (ocr::OcrWord{"words", {90, 9, 100, 7}}));
  EXPECT_EQ(page.lines[0].rect, (core::ScreenRect{20, 9, 170, 7}));
  // A line without words is kept and gets a zero rectangle, since there is nothing to unite.
  EXPECT_EQ(page.lines[1].rect, (core::ScreenRect{0, 0, 0, 0}));
  EXPECT_EQ(page.text_angle, 1.5) << "the angle is not scaled";
  EXPECT_FALSE(convert_ocr_result(EngineResult{}, 1, 1).text_angle.has_value());
}

TEST(ConvertOcrResult, ThePagesConfidenceWeighsEachWordByItsCharacters) {
  struct Case {
    const char* name;
    std::vector<EngineWord> words;
    std::optional<double> confidence;
  };
  // The weight counts characters, not bytes: six letters at 90 and one at 20 give (6 * 90 + 20) /
  // 7 = 80, where twelve UTF-8 bytes would give about 84.6. A word without a value adds to neither
  // the sum nor the weight, so 40 stays 40.
  const Case cases[] = {
      {"no word tells",
       {{"one", 0, 0, 1, 1, std::nullopt}, {"two", 0, 0, 1, 1, std::nullopt}},
       std::nullopt},
      {"a long sure word outweighs a short doubtful one",
       {{"\u0441\u0442\u0440\u043E\u043A\u0430", 0, 0, 1, 1, 90.0F}, {"a", 0, 0, 1, 1, 20.0F}},
       80.0},
      {"words that do not tell are left out",
       {{"one", 0, 0, 1, 1, 40.0F}, {"two", 0, 0, 1, 1, std::nullopt}},
       40.0},
  };
  for (const auto& c : cases) {
    EngineResult result;
    result.lines = {{"line", c.words}};
    const auto confidence = convert_ocr_result(result, 1, 1).confidence;
    ASSERT_EQ(confidence.has_value(), c.confidence.has_value()) << c.name;
    if (c.confidence) {
      EXPECT_NEAR(*confidence, *c.confidence, 1e-9) << c.name;
    }
  }
}

TEST(PrepareEngine, MakesTheEngineAndHasItReadAPictureOfText) {
  OcrFixture f;
  ASSERT_TRUE(prepare_engine(f.cache, "en-US").has_value());
  EXPECT_EQ(f.cache.size(), 1u);
  // Preparing must go as far as one real recognition; making the engine is not enough. The bounds
  // rule out a tiny picture like the 4 by 4 ones used above.
  const auto sizes = f.recognizer->recognized_sizes();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_GT(sizes[0].first, 64u);
  EXPECT_GT(sizes[0].second, 32u);
  EXPECT_EQ(error_text(prepare_engine(f.cache, "xx-YY")),
            "no OCR language pack is installed for xx-YY");
}

TEST(OcrLanguages, AFailedListingGivesNoLanguagesAndAWarning) {
  FakeRecognizer recognizer({"en-US", "zh-Hans-CN"});
  EXPECT_EQ(ocr_languages(recognizer), (std::vector<std::string>{"en-US", "zh-Hans-CN"}));
  // One unreadable entry costs the whole list: the caller gets an empty list, not an error, and
  // the reason goes to the log.
  recognizer.list_failure = OsError(os_codes::kFail, "the third entry could not be read");
  log::Capture log;
  EXPECT_TRUE(ocr_languages(recognizer).empty());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr(" WARN could not list OCR languages error=the third "
                                        "entry could not be read (0x80004005)"));
}

TEST(HeldRecognizer, StartsTheEngineOnlyAfterTheHold) {
  auto inner = std::make_shared<FakeRecognizer>();
  inner->respond("en-US", one_word(1, 2, 3, 4));
  OcrEngineCache cache(held_recognizer(inner, std::chrono::milliseconds(80)));
  const auto start = std::chrono::steady_clock::now();
  auto page = ocr_recognize(cache, blank(8, 8), "en-US");
  ASSERT_TRUE(page.has_value()) << error_text(page);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));
  ASSERT_EQ(page->lines.size(), 1u);
  EXPECT_EQ(page->lines[0].text, "word");
  EXPECT_EQ(inner->recognized_sizes().size(), 1u);
}

// A limit reached before or during the hold gives the recognition up
// unstarted, without waiting the hold out (an hour here).
TEST(HeldRecognizer, ALimitReachedDuringTheHoldGivesUpUnstarted) {
  struct Case {
    const char* name;
    int questions_before_yes;
  };
  for (const Case& c : {Case{"reached at once", 0}, Case{"reached while held", 5}}) {
    SCOPED_TRACE(c.name);
    auto inner = std::make_shared<FakeRecognizer>();
    inner->respond("en-US", one_word(1, 2, 3, 4));
    auto held = held_recognizer(inner, std::chrono::hours(1));
    auto engine = held->try_create_engine("en-US");
    ASSERT_TRUE(engine.has_value() && *engine);
    int asked = 0;
    // The count is compared before it grows, so 0 says yes to the first question, and 5 says no
    // five times and yes to the sixth. The hold must therefore keep asking while it waits.
    const RecognitionLimit limit{[&] { return asked++ >= c.questions_before_yes; }};
    auto result = (*engine)->recognize(blank(8, 8), {0, 8}, limit);
    ASSERT_FALSE(result.has_value());
    // The engine is called directly here, so the raw abort code shows, before ocr_recognize could
    // turn it into its time limit text.
    EXPECT_EQ(result.error().code(), os_codes::kAbort);
    EXPECT_TRUE(inner->recognized_sizes().empty());
  }
}

}  // namespace
}  // namespace quarn::media
