#include "ocr.hpp"

#include <atomic>
#include <filesystem>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "helpers.hpp"

namespace quarn::media::linux_ {
namespace {

using ::testing::Contains;

const std::filesystem::path kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The recognition languages this machine's set-up installs.
bool languages_installed() {
  const auto dir = default_tessdata_dir();
  for (const char* name : {"eng", "rus", "chi_sim"}) {
    if (!std::filesystem::exists(dir / (std::string(name) + ".traineddata"))) return false;
  }
  return std::filesystem::exists(kFont);
}

#define REQUIRE_TESSERACT()                                                          \
  if (!languages_installed())                                                        \
  GTEST_SKIP() << "tesseract with eng, rus and chi_sim and the DejaVu font are not " \
                  "installed (scripts/install-deps.sh installs them)"

std::vector<std::string> words_of(const OcrPage& page) {
  std::vector<std::string> words;
  for (const auto& line : page.lines) {
    for (const auto& word : line.words) words.push_back(word.text);
  }
  return words;
}

TEST(TesseractLanguages, NamesMapToTagsAndTagsBackToInstalledNames) {
  EXPECT_EQ(tag_for_tesseract_language("eng"), "en");
  EXPECT_EQ(tag_for_tesseract_language("chi_sim"), "zh-Hans");
  EXPECT_EQ(tag_for_tesseract_language("chi_tra"), "zh-Hant");
  EXPECT_EQ(tag_for_tesseract_language("rus"), "ru");
  EXPECT_EQ(tag_for_tesseract_language("osd"), std::nullopt);
  EXPECT_EQ(tag_for_tesseract_language("chi_sim_vert"), std::nullopt);

  const std::vector<std::string> installed = {"chi_sim", "chi_tra", "eng",
                                              "rus",     "srp",     "srp_latn"};
  struct Case {
    const char* tag;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"en", "eng"},
      {"en-US", "eng"},
      {"EN-gb", "eng"},
      {"zh-Hans", "chi_sim"},
      {"zh-Hans-CN", "chi_sim"},
      {"zh-CN", "chi_sim"},
      {"zh-TW", "chi_tra"},
      {"zh_hk", "chi_tra"},
      {"zh", "chi_sim"},
      {"zh-Hant", "chi_tra"},
      {"sr", "srp"},
      {"sr-Latn-RS", "srp_latn"},
      {"ru-RU", "rus"},
      {"ja", std::nullopt},
      {"de", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tesseract_language_for_tag(c.tag, installed), c.name) << c.tag;
}

TEST(TesseractRecognizer, ListsTheInstalledLanguagesAsTags) {
  REQUIRE_TESSERACT();
  auto recognizer = tesseract_recognizer();
  const auto languages = ocr_languages(*recognizer);
  EXPECT_THAT(languages, Contains("en"));
  EXPECT_THAT(languages, Contains("ru"));
  EXPECT_THAT(languages, Contains("zh-Hans"));
  EXPECT_THAT(languages, ::testing::Not(Contains("osd")));
  auto missing = tesseract_recognizer("/nonexistent/tessdata");
  EXPECT_TRUE(ocr_languages(*missing).empty());
}

TEST(TesseractRecognizer, ReadsAnEnglishLineWithWordBoxesInOrder) {
  REQUIRE_TESSERACT();
  const auto picture =
      testing::render_line(kFont, "The quick brown fox jumps over the lazy dog", 600, 100, 24, 20);
  ASSERT_EQ(picture.width, 600u);
  OcrEngineCache cache(tesseract_recognizer());
  auto page = ocr_recognize(cache, picture, "en-US");
  ASSERT_TRUE(page.has_value()) << page.error().display();
  EXPECT_EQ(words_of(*page), (std::vector<std::string>{"The", "quick", "brown", "fox", "jumps",
                                                       "over", "the", "lazy", "dog"}));
  ASSERT_EQ(page->lines.size(), 1u);
  EXPECT_EQ(page->lines[0].text, "The quick brown fox jumps over the lazy dog");
  double previous_right = 0;
  for (const auto& word : page->lines[0].words) {
    EXPECT_GE(word.rect.x, previous_right) << word.text << " overlaps the word before";
    EXPECT_GT(word.rect.width, 8.0) << word.text;
    EXPECT_GE(word.rect.y, 10.0) << word.text;
    EXPECT_LE(word.rect.bottom(), 70.0) << word.text;
    EXPECT_GT(word.rect.height, 12.0) << word.text;
    previous_right = word.rect.right();
  }
  EXPECT_GE(page->lines[0].rect.x, 15.0);
  EXPECT_LE(page->lines[0].rect.right(), 600.0);
  EXPECT_TRUE(page->text_angle.has_value());
}

TEST(TesseractRecognizer, ReadsTheRowsAskedForEnlargedOrNotWithBoxesInTheWholePicture) {
  REQUIRE_TESSERACT();
  // Two lines, one under the other.
  auto picture = testing::render_line(kFont, "Above the line", 600, 120, 24, 10);
  const auto below = testing::render_line(kFont, "Below the line", 600, 60, 24, 10);
  std::copy(below.data.begin(), below.data.end(), picture.data.begin() + 600 * 60 * 4);
  OcrEngineCache cache(tesseract_recognizer());
  for (const std::uint32_t enlarge : {1u, 2u}) {
    auto page = ocr_recognize(cache, picture, "en", {}, ocr::RowSpan{60, 120}, enlarge);
    ASSERT_TRUE(page.has_value()) << page.error().display();
    EXPECT_EQ(words_of(*page), (std::vector<std::string>{"Below", "the", "line"})) << enlarge;
    for (const auto& word : page->lines[0].words) {
      EXPECT_GE(word.rect.y, 60.0) << word.text << " enlarged " << enlarge;
      EXPECT_LE(word.rect.bottom(), 120.0) << word.text << " enlarged " << enlarge;
      EXPECT_LE(word.rect.right(), 600.0) << word.text << " enlarged " << enlarge;
    }
  }
}

// Threads of this process, as the system lists them.
std::size_t thread_count() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

TEST(TesseractRecognizer, RecognisesOnTheCallingThreadAlone) {
  // Helper threads spin at each of tesseract's barriers, which on a busy
  // machine made one line take seconds.
  REQUIRE_TESSERACT();
  const auto picture =
      testing::render_line(kFont, "Threads wait for one another", 600, 100, 24, 20);
  const std::size_t before = thread_count();
  OcrEngineCache cache(tesseract_recognizer());
  auto page = ocr_recognize(cache, picture, "en");
  ASSERT_TRUE(page.has_value()) << page.error().display();
  EXPECT_EQ(thread_count(), before);
}

TEST(TesseractRecognizer, ReadsARussianLine) {
  REQUIRE_TESSERACT();
  const auto picture = testing::render_line(kFont, "Съешь ещё этих мягких булок", 600, 100, 28, 20);
  OcrEngineCache cache(tesseract_recognizer());
  auto page = ocr_recognize(cache, picture, "ru");
  ASSERT_TRUE(page.has_value()) << page.error().display();
  EXPECT_EQ(words_of(*page), (std::vector<std::string>{"Съешь", "ещё", "этих", "мягких", "булок"}));
}

// How sure each engine is tells which one read a line in its own script: the
// English engine reads a Russian line as Latin lookalikes, with doubt.
TEST(TesseractRecognizer, TheEngineOfALinesScriptIsTheSurerOne) {
  REQUIRE_TESSERACT();
  OcrEngineCache cache(tesseract_recognizer());
  const auto confidence = [&](const char* line, const char* tag) {
    auto page = ocr_recognize(cache, testing::render_line(kFont, line, 700, 100, 28, 20), tag);
    EXPECT_TRUE(page.has_value()) << tag;
    return page ? page->confidence.value_or(-1.0) : -1.0;
  };
  const char* russian = "Это короткая "
                        "строка на рус"
                        "ском языке.";
  const char* english = "Slowly under a pale morning sky.";
  EXPECT_GT(confidence(russian, "ru"), confidence(russian, "en") + 20.0);
  EXPECT_GT(confidence(english, "en"), confidence(english, "ru") + 20.0);
  // A prepared engine reads its first page as it reads the others.
  EXPECT_TRUE(prepare_engine(cache, "zh-Hans").has_value());
}

// Lines of text one under the other, each rendered as `render_line` does.
core::BgraImage stacked_lines(std::initializer_list<std::string_view> lines) {
  core::BgraImage page{{}, 700, 0};
  for (std::string_view line : lines) {
    const core::BgraImage row = testing::render_line(kFont, line, 700, 40, 20, 8);
    page.data.insert(page.data.end(), row.data.begin(), row.data.end());
    page.height += row.height;
  }
  return page;
}

TEST(TesseractRecognizer, GivesAPageUpWhileReadingItOnceItsLimitIsReached) {
  REQUIRE_TESSERACT();
  const auto picture = stacked_lines({"The first line of the page", "The second line follows it",
                                      "A third line comes next", "And the fourth one ends it"});
  OcrEngineCache cache(tesseract_recognizer());
  ASSERT_TRUE(ocr_recognize(cache, picture, "en").has_value());  // the engine is ready

  // Asked once before the engine starts, then by the engine as it goes
  // from line to line: the second answer inside stops it.
  std::atomic<int> asked{0};
  const RecognitionLimit during_the_page{[&] { return ++asked > 2; }};
  auto page = ocr_recognize(cache, picture, "en", during_the_page);
  ASSERT_FALSE(page.has_value()) << "asked " << asked.load() << " times";
  EXPECT_EQ(page.error().display(), "the recognition was abandoned at its time limit");
  EXPECT_GE(asked.load(), 3);

  // A limit never reached changes nothing.
  const RecognitionLimit never{[] { return false; }};
  auto whole = ocr_recognize(cache, picture, "en", never);
  ASSERT_TRUE(whole.has_value()) << whole.error().display();
  EXPECT_EQ(whole->lines.size(), 4u);
}

TEST(TesseractRecognizer, ALanguageWithoutItsDataIsNoLanguagePack) {
  REQUIRE_TESSERACT();
  OcrEngineCache cache(tesseract_recognizer());
  EXPECT_EQ(error_text(ocr_recognize(cache, testing::render_line(kFont, "x", 50, 50, 20), "ja")),
            "no OCR language pack is installed for ja");
  EXPECT_EQ(error_text(ocr_recognize(cache, testing::render_line(kFont, "x", 50, 50, 20), "e n")),
            "\"e n\" is no language tag (0x80070057)");
}

}  // namespace
}  // namespace quarn::media::linux_
