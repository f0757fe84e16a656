#pragma once
// Text recognition: which recognition languages are installed, and what text
// a picture holds in one language, as lines of words with their boxes in the
// picture's pixels.
//
// The platform's engine sits behind `TextRecognizer` (one per process) and
// `RecognitionEngine` (one ready engine per language). `OcrEngineCache` keeps
// one engine per language tag, keyed by the tag exactly as the caller wrote
// it; its lock is held while an engine is looked up or created, never while
// a picture is recognised, so recognitions run in parallel. Engines hold
// their language data (tens of megabytes for some languages), so the ones
// not asked for in a while can be released; the latest one stays ready.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"
#include "quarn/core/image.hpp"
#include "quarn/ocr/records.hpp"

namespace quarn::media {

// One line of a recognised page: the engine's text, its words (text and box)
// in engine order, and the smallest rectangle holding them ((0, 0, 0, 0) for
// a line without words).
struct OcrPageLine {
  std::string text;
  std::vector<ocr::OcrWord> words;
  core::ScreenRect rect;
  bool operator==(const OcrPageLine&) const = default;
};

struct OcrPage {
  std::vector<OcrPageLine> lines;
  std::optional<double> text_angle;  // degrees, as the engine reports it
  // How sure the engine is of its words, 0 to 100: their confidences
  // weighted by their characters; absent when the engine reports none.
  std::optional<double> confidence;
  bool operator==(const OcrPage&) const = default;
};

class OcrError : public VariantError<OcrError> {
 public:
  struct NoLanguagePack {
    std::string tag;
    bool operator==(const NoLanguagePack&) const = default;
  };
  struct EmptyImage {
    bool operator==(const EmptyImage&) const = default;
  };
  // The caller's limit was reached before the engine finished.
  struct Abandoned {
    bool operator==(const Abandoned&) const = default;
  };
  struct Os {
    OsError error;
    bool operator==(const Os&) const = default;
  };
  using Variant = std::variant<NoLanguagePack, EmptyImage, Abandoned, Os>;

  // Out of line, with the copies and moves, so that no caller inlines a
  // variant move (GCC 12 warns falsely about the storage of other variants).
  OcrError(Variant variant);  // NOLINT: implicit by design
  OcrError(OsError error);    // NOLINT: implicit by design
  OcrError(const OcrError& other);
  OcrError(OcrError&& other) noexcept;
  OcrError& operator=(const OcrError& other);
  OcrError& operator=(OcrError&& other) noexcept;
  ~OcrError();

  const Variant& value() const { return value_; }
  std::string display() const;
  bool operator==(const OcrError& other) const;

 private:
  Variant value_;
};

// What an engine gives for one picture, before boxes are mapped back.
struct EngineWord {
  std::string text;
  float x = 0, y = 0, width = 0, height = 0;
  std::optional<float> confidence;  // 0 to 100, for engines that tell
  bool operator==(const EngineWord&) const = default;
};
struct EngineLine {
  std::string text;
  std::vector<EngineWord> words;
  bool operator==(const EngineLine&) const = default;
};
struct EngineResult {
  std::vector<EngineLine> lines;
  std::optional<double> text_angle;
  bool operator==(const EngineResult&) const = default;
};

// When a recognition is to be given up: `give_up` is asked before the
// engine starts and again while it works (between words, as the engine
// allows); once it says yes the engine stops and the call fails. No
// function means no limit.
struct RecognitionLimit {
  std::function<bool()> give_up;
  bool reached() const { return give_up && give_up(); }
};

// What of a picture an engine reads: some of its rows (within it, not
// empty), enlarged so many times first, as small text reads better large.
struct PictureRead {
  ocr::RowSpan rows;
  std::uint32_t enlarge = 1;
  bool operator==(const PictureRead&) const = default;
};

// A ready engine of one language. May be called from several threads at once.
class RecognitionEngine {
 public:
  virtual ~RecognitionEngine() = default;
  // Reads that part of the picture, its boxes in the whole picture's own
  // pixels (not enlarged). Fails with the code `os_codes::kAbort` when the
  // limit was reached first.
  virtual Result<EngineResult, OsError> recognize(const core::BgraImage& image,
                                                  const PictureRead& read,
                                                  const RecognitionLimit& limit) = 0;
};

// The platform's recognition facility.
class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // The installed recognition languages as language tags, all or an error.
  virtual Result<std::vector<std::string>, OsError> available_languages() = 0;
  // Whether a recogniser for the tag is installed; an error when the tag is
  // no language tag or the facility cannot be reached.
  virtual Result<bool, OsError> is_language_supported(std::string_view tag) = 0;
  // A ready engine for a supported tag; null or an error when none can be made.
  virtual Result<std::shared_ptr<RecognitionEngine>, OsError> try_create_engine(
      std::string_view tag) = 0;
  // The longest side the engine accepts; 0 for no limit.
  virtual Result<std::uint32_t, OsError> max_image_dimension() = 0;
};

// The recognizer with every recognition held for `hold` before its engine
// starts, as a slow machine or a large picture would: for trying how reads
// that overlap behave. The limit is asked throughout the hold, and a
// recognition whose limit is reached meanwhile is given up unstarted.
std::shared_ptr<TextRecognizer> held_recognizer(std::shared_ptr<TextRecognizer> recognizer,
                                                std::chrono::milliseconds hold);

class OcrEngineCache {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  explicit OcrEngineCache(std::shared_ptr<TextRecognizer> recognizer,
                          Now now = &std::chrono::steady_clock::now);

  TextRecognizer& recognizer() const { return *recognizer_; }
  // The engine of the tag, created on first use; failures are not cached.
  Result<std::shared_ptr<RecognitionEngine>, OcrError> engine_for(std::string_view tag);
  std::size_t size() const;
  // Drops the engines last asked for longer than `idle` ago, except those of
  // the tags in `keep` (the languages a tap reads in first, which the next
  // tap must find ready); an engine in use lives on with its user. Gives how
  // many were dropped.
  std::size_t release_unused(std::chrono::steady_clock::duration idle,
                             const std::vector<std::string>& keep);

 private:
  struct Cached {
    std::shared_ptr<RecognitionEngine> engine;
    std::chrono::steady_clock::time_point last_asked;
  };
  std::shared_ptr<TextRecognizer> recognizer_;
  Now now_;
  mutable std::mutex mutex_;
  std::map<std::string, Cached, std::less<>> engines_;
};

// The installed recognition language tags; empty (with a warning in the log)
// when they cannot be listed.
std::vector<std::string> ocr_languages(TextRecognizer& recognizer);

// Recognises the picture in one language: all of it, or only some of its
// rows (cut to the picture), enlarged `enlarge` times for the engine, with
// the boxes in the whole picture's own pixels. A picture that would be
// longer than the engine's maximum dimension is enlarged less, or scaled
// down, and the boxes are mapped back all the same. Blocking; fails with
// `Abandoned` once the limit is reached, without waiting for the engine to
// finish its page.
Result<OcrPage, OcrError> ocr_recognize(OcrEngineCache& cache, const core::BgraImage& image,
                                        std::string_view tag, const RecognitionLimit& limit = {},
                                        const std::optional<ocr::RowSpan>& rows = std::nullopt,
                                        std::uint32_t enlarge = 1);

// Makes the engine of the tag and has it read a small picture of a word, so
// that the first recognition the user waits for is not slower than the
// others (an engine sets much of itself up on its first page).
Result<void, OcrError> prepare_engine(OcrEngineCache& cache, std::string_view tag);

// The engine's result with each box multiplied by the two factors.
OcrPage convert_ocr_result(const EngineResult& result, double factor_x, double factor_y);

}  // namespace quarn::media
