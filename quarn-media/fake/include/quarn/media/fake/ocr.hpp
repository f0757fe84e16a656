#pragma once
// A scriptable recognition facility: installed languages, a maximum picture
// dimension, an answer per language (fixed, or computed from the picture),
// failures, and a gate that holds recognitions to test what runs in parallel.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quarn/media/fake/gate.hpp"
#include "quarn/media/ocr.hpp"

namespace quarn::media::fake {

class FakeRecognizer final : public TextRecognizer {
 public:
  using Respond = std::function<Result<EngineResult, OsError>(const core::BgraImage&)>;
  // An answer that sees the caller's limit, to hold a recognition open
  // until it is given up.
  using RespondWithin =
      std::function<Result<EngineResult, OsError>(const core::BgraImage&, const RecognitionLimit&)>;
  // An answer that reads only the rows asked for, its boxes in the whole
  // picture's pixels (an answer of another kind reads the whole picture).
  using RespondRows = std::function<Result<EngineResult, OsError>(
      const core::BgraImage&, const ocr::RowSpan&, const RecognitionLimit&)>;

  explicit FakeRecognizer(std::vector<std::string> installed = {"en-US"});

  // Scripting (set before use, or under no concurrent recognition).
  std::vector<std::string> installed;
  std::optional<OsError> list_failure;
  // Tags are accepted as installed ignoring ASCII case when set.
  bool tags_ignore_case = true;
  // Tags that are no language tags at all.
  std::set<std::string> invalid_tags;
  // Tags whose engine cannot be made although they are installed.
  std::set<std::string> creation_fails;
  std::uint32_t max_dimension = 0;
  std::optional<OsError> max_dimension_failure;
  // Every recognition passes this gate first.
  Gate gate;

  // The answer of a language's engine (by installed tag); languages without
  // one recognise nothing.
  void respond(const std::string& tag, EngineResult result);
  void respond(const std::string& tag, Respond respond);
  void respond(const std::string& tag, RespondWithin respond);
  void respond(const std::string& tag, RespondRows respond);

  int engines_created() const;
  // The sizes of what the engines read (the picture's width and the rows'
  // height, enlarged as asked), in order. Answers see the picture as given
  // and give boxes in its pixels.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> recognized_sizes() const;

  Result<std::vector<std::string>, OsError> available_languages() override;
  Result<bool, OsError> is_language_supported(std::string_view tag) override;
  Result<std::shared_ptr<RecognitionEngine>, OsError> try_create_engine(
      std::string_view tag) override;
  Result<std::uint32_t, OsError> max_image_dimension() override;

 private:
  std::optional<std::string> installed_tag(std::string_view tag) const;
  Result<EngineResult, OsError> recognize(const std::string& tag, const core::BgraImage& image,
                                          const PictureRead& read, const RecognitionLimit& limit);

  mutable std::mutex mutex_;
  std::map<std::string, RespondRows> responses_;
  int engines_created_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes_;
};

}  // namespace quarn::media::fake
