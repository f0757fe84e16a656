/*
 * Recognises text in BGRA pictures and reports lines and words in the coordinates of the picture
 * passed in. ocr_recognize limits the rows, takes an engine for the language tag from
 * OcrEngineCache, shrinks a picture the engine could not accept, and has convert_ocr_result map
 * the boxes back. The cache shares its engines among callers under one mutex until release_unused
 * drops idle ones. prepare_engine sends a drawn word down the same path, and held_recognizer wraps
 * a recognizer so that its engines wait before they read.
 */
#include "quarn/media/ocr.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

#include <fmt/format.h>

#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/media/image.hpp"

namespace quarn::media {
namespace {

struct OcrErrorText {
  std::string operator()(const OcrError::NoLanguagePack& e) const {
    return "no OCR language pack is installed for " + e.tag;
  }
  std::string operator()(const OcrError::EmptyImage&) const {
    return "there is nothing to recognise in an empty image";
  }
  std::string operator()(const OcrError::Abandoned&) const {
    return "the recognition was abandoned at its time limit";
  }
  std::string operator()(const OcrError::Os& e) const { return e.error.display(); }
};

// Starts from the first word rather than from zero, which would stretch the box to the picture's
// corner. No words give an empty rectangle.
core::ScreenRect union_of_words(const std::vector<ocr::OcrWord>& words) {
  if (words.empty()) return {};
  double left = words.front().rect.x;
  double top = words.front().rect.y;
  double right = words.front().rect.right();
  double bottom = words.front().rect.bottom();
  for (const ocr::OcrWord& word : words) {
    left = std::min(left, word.rect.x);
    top = std::min(top, word.rect.y);
    right = std::max(right, word.rect.right());
    bottom = std::max(bottom, word.rect.bottom());
  }
  // The rectangle is stored as position and size, so the far edges are turned into lengths, never
  // below zero.
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

// The words' confidences weighted by their characters, so that a stray mark
// read with doubt weighs less than a long word read wrong.
std::optional<double> page_confidence(const EngineResult& result) {
  // A nine-letter word at 0.9 and a single mark at 0.4 give (8.1 + 0.4) / 10 = 0.85.
  double weighted = 0.0;
  double characters = 0.0;
  for (const EngineLine& line : result.lines) {
    for (const EngineWord& word : line.words) {
      // A word without a confidence is left out of both sums, so it does not pull the average down
      // as a zero would.
      if (!word.confidence) continue;
      // A word whose text is empty still counts as one character, so its confidence is not lost.
      const double count =
          static_cast<double>(std::max<std::size_t>(text::count_scalars(word.text), 1));
      weighted += *word.confidence * count;
      characters += count;
    }
  }
  if (characters == 0.0) return std::nullopt;
  return weighted / characters;
}

// The size a picture is recognised at, and the factors that map its boxes back.
struct Scaling {
  std::uint32_t width;
  std::uint32_t height;
  double factor_x = 1.0;
  double factor_y = 1.0;
};

// Shrinks only, and keeps the proportions; a maximum of 0 means no limit. A 4000 by 1000 picture
// with a maximum of 2000 becomes 2000 by 500 with both factors 2.
Scaling scaling_for(std::uint32_t width, std::uint32_t height, std::uint32_t max_dimension) {
  const std::uint32_t longer = std::max(width, height);
  if (max_dimension == 0 || longer <= max_dimension) return {width, height};
  const double scale = static_cast<double>(max_dimension) / static_cast<double>(longer);
  auto side = [&](std::uint32_t length) {
    auto scaled = static_cast<std::uint32_t>(std::floor(length * scale));
    // Rounding down can reach 0 for a very thin picture, and a side of 0 could not be resized:
    // 10000 by 1 at a maximum of 2000 becomes 2000 by 1.
    return std::max<std::uint32_t>(1, std::min(scaled, max_dimension));
  };
  Scaling scaling{side(width), side(height)};
  // Taken from the rounded sides instead of the scale, so the far edge of the scaled picture maps
  // back onto the far edge of the original. The two factors can therefore differ.
  scaling.factor_x = static_cast<double>(width) / scaling.width;
  scaling.factor_y = static_cast<double>(height) / scaling.height;
  return scaling;
}

// The enlargement asked for, or the largest one within the engine's
// maximum dimension (at least 1).
std::uint32_t enlargement_within(const core::BgraImage& image, std::uint32_t enlarge,
                                 std::uint32_t max_dimension) {
  // With a longer side of 1500 and a maximum of 4000, a request for 3 is cut to 4000 / 1500 = 2.
  const std::uint32_t longer = std::max(image.width, image.height);
  if (max_dimension == 0 || longer == 0) return std::max(enlarge, 1u);
  // The upper bound is raised to 1 as well, because std::clamp needs its bounds in order even when
  // the request is 0.
  return std::clamp(std::min(enlarge, max_dimension / longer), 1u, std::max(enlarge, 1u));
}

// The rows of the scaled picture that show the given rows, at least one.
ocr::RowSpan scaled_rows(const ocr::RowSpan& rows, const Scaling& scaling) {
  // Rounds outwards, so a scaled row that shows only part of a wanted row is included: rows 3 to 8
  // at a factor of 2 become 1 to 4.
  const auto top = static_cast<std::uint32_t>(std::floor(rows.top / scaling.factor_y));
  const auto bottom = static_cast<std::uint32_t>(std::ceil(rows.bottom / scaling.factor_y));
  const std::uint32_t last = scaling.height;
  // The top is held to the last row and the bottom to at least one row below it. This relies on a
  // scaled height of 1 or more, which scaling_for gives for a picture that is not empty.
  return {std::min(top, last - 1), std::clamp(bottom, std::min(top, last - 1) + 1, last)};
}

}  // namespace

OcrError::OcrError(Variant variant) : value_(std::move(variant)) {}
OcrError::OcrError(OsError error) : value_(Os{std::move(error)}) {}
OcrError::OcrError(const OcrError& other) = default;
OcrError::OcrError(OcrError&& other) noexcept = default;
OcrError& OcrError::operator=(const OcrError& other) = default;
OcrError& OcrError::operator=(OcrError&& other) noexcept = default;
OcrError::~OcrError() = default;
bool OcrError::operator==(const OcrError& other) const = default;

std::string OcrError::display() const {
  return std::visit(OcrErrorText{}, value_);
}

// The cache takes its times from the clock passed in, both for requests and for the idle cutoff.
OcrEngineCache::OcrEngineCache(std::shared_ptr<TextRecognizer> recognizer, Now now)
    : recognizer_(std::move(recognizer)), now_(std::move(now)) {}

std::size_t OcrEngineCache::size() const {
  std::lock_guard lock(mutex_);
  return engines_.size();
}

// Returns the cached engine for the tag or creates and stores one. Failures are not stored, so a
// later call asks the recognizer again and can succeed once the language is there.
Result<std::shared_ptr<RecognitionEngine>, OcrError> OcrEngineCache::engine_for(
    std::string_view tag) {
  // Held while the engine is created, so one tag never gets two engines.
  std::lock_guard lock(mutex_);
  if (auto found = engines_.find(tag); found != engines_.end()) {
    // Counts as use, which puts off release_unused for this engine.
    found->second.last_asked = now_();
    return found->second.engine;
  }
  auto supported = recognizer_->is_language_supported(tag);
  if (!supported) return fail(OcrError(supported.error()));
  if (!*supported) return fail(OcrError(OcrError::NoLanguagePack{std::string(tag)}));
  auto engine = recognizer_->try_create_engine(tag);
  // An error and an empty engine both come out as a missing language pack; the platform's own
  // error is not passed on.
  if (!engine || !*engine) return fail(OcrError(OcrError::NoLanguagePack{std::string(tag)}));
  engines_.emplace(std::string(tag), Cached{*engine, now_()});
  return *engine;
}

// Idle time runs from the last request for an engine, not from the end of its last recognition.
// Engines named in keep stay however old they are. A caller still holding a dropped engine can go
// on using it, since ownership is shared.
std::size_t OcrEngineCache::release_unused(std::chrono::steady_clock::duration idle,
                                           const std::vector<std::string>& keep) {
  std::lock_guard lock(mutex_);
  const auto cutoff = now_() - idle;
  std::size_t released = 0;
  for (auto it = engines_.begin(); it != engines_.end();) {
    const bool kept = std::find(keep.begin(), keep.end(), it->first) != keep.end();
    if (!kept && it->second.last_asked < cutoff) {
      // erase returns the next entry; stepping on from the erased one would be invalid.
      it = engines_.erase(it);
      ++released;
    } else {
      ++it;
    }
  }
  return released;
}

// A failure is logged and gives an empty list, so callers cannot tell it from having no languages.
std::vector<std::string> ocr_languages(TextRecognizer& recognizer) {
  auto languages = recognizer.available_languages();
  if (!languages) {
    log::warn("could not list OCR languages", {{"error", languages.error().display()}});
    return {};
  }
  return std::move(*languages);
}

// Only the boxes are scaled; text, angle and confidence carry over unchanged. With a factor of 2,
// a word at x 100 and 30 wide ends up at 200 and 60 wide.
OcrPage convert_ocr_result(const EngineResult& result, double factor_x, double factor_y) {
  OcrPage page;
  page.text_angle = result.text_angle;
  page.confidence = page_confidence(result);
  page.lines.reserve(result.lines.size());
  for (const EngineLine& line : result.lines) {
    OcrPageLine out;
    out.text = line.text;
    out.words.reserve(line.words.size());
    for (const EngineWord& word : line.words) {
      out.words.push_back(
          {word.text,
           {word.x * factor_x, word.y * factor_y, word.width * factor_x, word.height * factor_y}});
    }
    // Built from the words already mapped back, so the line's box needs no scaling of its own.
    out.rect = union_of_words(out.words);
    page.lines.push_back(std::move(out));
  }
  return page;
}

namespace {

// A word set in a sans-serif face, one character a cell ('#' ink), for the
// picture an engine reads while it is prepared.
constexpr std::string_view kPreparingWord[] = {
    "....#####...........................................",
    "..###..###..........................................",
    ".##......##.........................................",
    ".##.......##...#.....##...#####......#.###..#.####..",
    "##........##...#.....##...##..###....###....###..##.",
    "##........##...#.....##........##....##.....##....##",
    "##........##...#.....##.........#....#......#.....##",
    "##........##...#.....##....######....#......#.....##",
    "##........##...#.....##...##....#....#......#.....##",
    ".##.......##...#.....##..##.....#....#......#.....##",
    ".##......##....#.....##..##....##....#......#.....##",
    "..###..###.....###.####..###..###....#......#.....##",
    "....#####.......####.##...####..#....#......#.....##",
    ".......##...........................................",
    "........##..........................................",
};

// The word, at twice the size of its cells as small text is read enlarged, on
// white with a margin.
core::BgraImage preparing_picture() {
  constexpr std::uint32_t kScale = 2;
  constexpr std::uint32_t kMargin = 16;
  const auto rows = static_cast<std::uint32_t>(std::size(kPreparingWord));
  // The first row sets the width for them all, so the rows must be equally long or the lookup
  // below would run past a shorter one.
  const auto columns = static_cast<std::uint32_t>(kPreparingWord[0].size());
  core::BgraImage picture;
  picture.width = columns * kScale + 2 * kMargin;
  picture.height = rows * kScale + 2 * kMargin;
  // Filling with 0xFF makes the pixels white and opaque at once; the ink later clears only the
  // three colour bytes, so alpha stays 255.
  picture.data.assign(std::size_t{picture.width} * picture.height * 4, 0xFF);
  for (std::uint32_t y = 0; y < rows * kScale; ++y) {
    for (std::uint32_t x = 0; x < columns * kScale; ++x) {
      // Dividing by the scale makes each cell cover two by two pixels: x 6 and 7 both read column
      // 3.
      if (kPreparingWord[y / kScale][x / kScale] != '#') continue;
      const std::size_t at = (std::size_t{y + kMargin} * picture.width + x + kMargin) * 4;
      picture.data[at] = picture.data[at + 1] = picture.data[at + 2] = 0;
    }
  }
  return picture;
}

}  // namespace

// A success leaves the engine in the cache for later calls. The recognised text is not compared
// with the word, so success means just that the recognition ran without an error.
Result<void, OcrError> prepare_engine(OcrEngineCache& cache, std::string_view tag) {
  auto page = ocr_recognize(cache, preparing_picture(), tag);
  if (!page) return fail(page.error());
  return {};
}

Result<OcrPage, OcrError> ocr_recognize(OcrEngineCache& cache, const core::BgraImage& image,
                                        std::string_view tag, const RecognitionLimit& limit,
                                        const std::optional<ocr::RowSpan>& rows,
                                        std::uint32_t enlarge) {
  const ocr::RowSpan wanted = rows.value_or(ocr::RowSpan{0, image.height});
  // Rows past the bottom are cut off; a span lying wholly below the picture shrinks to nothing and
  // is reported as an empty image.
  const ocr::RowSpan within{std::min(wanted.top, image.height),
                            std::min(wanted.bottom, image.height)};
  if (image.width == 0 || within.height() == 0) return fail(OcrError(OcrError::EmptyImage{}));
  // Asked before the engine is looked up, so a recognition already given up does not create one.
  if (limit.reached()) return fail(OcrError(OcrError::Abandoned{}));
  auto engine = cache.engine_for(tag);
  if (!engine) return fail(engine.error());
  auto max_dimension = cache.recognizer().max_image_dimension();
  if (!max_dimension) return fail(OcrError(max_dimension.error()));

  const Scaling scaling = scaling_for(image.width, image.height, *max_dimension);
  Result<EngineResult, OsError> result = [&] {
    // A picture that fits goes to the engine without a copy and may be enlarged there. One that
    // had to shrink is already at the limit, so its enlargement is 1.
    if (scaling.width == image.width && scaling.height == image.height) {
      return (*engine)->recognize(
          image, {within, enlargement_within(image, enlarge, *max_dimension)}, limit);
    }
    // The resized picture is a temporary that lives only until this call returns.
    return (*engine)->recognize(resize_bgra(image, scaling.width, scaling.height),
                                {scaled_rows(within, scaling), 1}, limit);
  }();
  // Tells a recognition that was given up apart from a real engine failure; the other codes pass
  // through as platform errors.
  if (!result && result.error().code() == os_codes::kAbort) {
    return fail(OcrError(OcrError::Abandoned{}));
  }
  if (!result) return fail(OcrError(result.error()));
  // The factors undo the shrinking alone. Engines must therefore report boxes in the coordinates
  // of the whole picture they were given, with any enlargement or row offset already taken out.
  return convert_ocr_result(*result, scaling.factor_x, scaling.factor_y);
}

namespace {

// Delays each recognition by a fixed time, then passes it on unchanged to the engine it wraps.
class HeldEngine final : public RecognitionEngine {
 public:
  HeldEngine(std::shared_ptr<RecognitionEngine> engine, std::chrono::milliseconds hold)
      : engine_(std::move(engine)), hold_(hold) {}

  Result<EngineResult, OsError> recognize(const core::BgraImage& image, const PictureRead& read,
                                          const RecognitionLimit& limit) override {
    // The limit is a question, not a signal: asked often enough that a
    // recognition given up leaves the hold within a few milliseconds.
    const auto until = std::chrono::steady_clock::now() + hold_;
    for (auto now = std::chrono::steady_clock::now(); now < until;
         now = std::chrono::steady_clock::now()) {
      if (limit.reached()) break;
      // Never sleeps past the end of the hold on purpose: the last nap is only what remains, such
      // as 2 milliseconds after two naps of 5 in a hold of 12.
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(5)));
    }
    // Covers both leaving the loop early and a limit reached during the last nap. The abort code
    // is the one ocr_recognize reports as Abandoned.
    if (limit.reached()) {
      return fail(OsError(os_codes::kAbort, "the recognition was given up while held"));
    }
    return engine_->recognize(image, read, limit);
  }

 private:
  std::shared_ptr<RecognitionEngine> engine_;
  std::chrono::milliseconds hold_;
};

// Changes only the engines it creates; questions about languages and picture size go straight to
// the wrapped recognizer.
class HeldRecognizer final : public TextRecognizer {
 public:
  HeldRecognizer(std::shared_ptr<TextRecognizer> recognizer, std::chrono::milliseconds hold)
      : recognizer_(std::move(recognizer)), hold_(hold) {}

  Result<std::vector<std::string>, OsError> available_languages() override {
    return recognizer_->available_languages();
  }
  Result<bool, OsError> is_language_supported(std::string_view tag) override {
    return recognizer_->is_language_supported(tag);
  }
  Result<std::shared_ptr<RecognitionEngine>, OsError> try_create_engine(
      std::string_view tag) override {
    auto engine = recognizer_->try_create_engine(tag);
    // An error or an empty engine passes through unwrapped, so OcrEngineCache still sees that
    // creation failed.
    if (!engine || !*engine) return engine;
    return std::shared_ptr<RecognitionEngine>(
        std::make_shared<HeldEngine>(std::move(*engine), hold_));
  }
  Result<std::uint32_t, OsError> max_image_dimension() override {
    return recognizer_->max_image_dimension();
  }

 private:
  std::shared_ptr<TextRecognizer> recognizer_;
  std::chrono::milliseconds hold_;
};

}  // namespace

// The result shares ownership of the recognizer passed in. A hold of zero adds no wait, though the
// limit is still checked before each recognition.
std::shared_ptr<TextRecognizer> held_recognizer(std::shared_ptr<TextRecognizer> recognizer,
                                                std::chrono::milliseconds hold) {
  return std::make_shared<HeldRecognizer>(std::move(recognizer), hold);
}

}  // namespace quarn::media
