#include "quarn/media/fake/ocr.hpp"

#include "quarn/base/utf8.hpp"

namespace quarn::media::fake {
namespace {

class FakeRecognitionEngine final : public RecognitionEngine {
 public:
  using Run = std::function<Result<EngineResult, OsError>(
      const core::BgraImage&, const PictureRead&, const RecognitionLimit&)>;
  explicit FakeRecognitionEngine(Run run) : run_(std::move(run)) {}
  Result<EngineResult, OsError> recognize(const core::BgraImage& image, const PictureRead& read,
                                          const RecognitionLimit& limit) override {
    return run_(image, read, limit);
  }

 private:
  Run run_;
};

}  // namespace

FakeRecognizer::FakeRecognizer(std::vector<std::string> installed_tags)
    : installed(std::move(installed_tags)) {}

void FakeRecognizer::respond(const std::string& tag, EngineResult result) {
  respond(tag, [result](const core::BgraImage&) { return Result<EngineResult, OsError>(result); });
}

void FakeRecognizer::respond(const std::string& tag, Respond respond) {
  this->respond(
      tag, [respond = std::move(respond)](const core::BgraImage& image, const RecognitionLimit&) {
        return respond(image);
      });
}

void FakeRecognizer::respond(const std::string& tag, RespondWithin respond) {
  this->respond(tag, [respond = std::move(respond)](
                         const core::BgraImage& image, const ocr::RowSpan&,
                         const RecognitionLimit& limit) { return respond(image, limit); });
}

void FakeRecognizer::respond(const std::string& tag, RespondRows respond) {
  std::lock_guard lock(mutex_);
  responses_[tag] = std::move(respond);
}

int FakeRecognizer::engines_created() const {
  std::lock_guard lock(mutex_);
  return engines_created_;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> FakeRecognizer::recognized_sizes() const {
  std::lock_guard lock(mutex_);
  return sizes_;
}

std::optional<std::string> FakeRecognizer::installed_tag(std::string_view tag) const {
  for (const std::string& candidate : installed) {
    if (candidate == tag || (tags_ignore_case && text::ascii_equal_ignore_case(candidate, tag))) {
      return candidate;
    }
  }
  return std::nullopt;
}

Result<std::vector<std::string>, OsError> FakeRecognizer::available_languages() {
  if (list_failure) return fail(*list_failure);
  return installed;
}

Result<bool, OsError> FakeRecognizer::is_language_supported(std::string_view tag) {
  if (invalid_tags.contains(std::string(tag))) {
    return fail(OsError(os_codes::kInvalidArgument, "the language tag is not valid"));
  }
  return installed_tag(tag).has_value();
}

Result<std::shared_ptr<RecognitionEngine>, OsError> FakeRecognizer::try_create_engine(
    std::string_view tag) {
  auto installed_as = installed_tag(tag);
  if (!installed_as || creation_fails.contains(std::string(tag))) {
    return fail(OsError(os_codes::kFail, "the engine could not be made"));
  }
  {
    std::lock_guard lock(mutex_);
    ++engines_created_;
  }
  return std::make_shared<FakeRecognitionEngine>(
      [this, name = *installed_as](const core::BgraImage& image, const PictureRead& read,
                                   const RecognitionLimit& limit) {
        return recognize(name, image, read, limit);
      });
}

Result<std::uint32_t, OsError> FakeRecognizer::max_image_dimension() {
  if (max_dimension_failure) return fail(*max_dimension_failure);
  return max_dimension;
}

Result<EngineResult, OsError> FakeRecognizer::recognize(const std::string& tag,
                                                        const core::BgraImage& image,
                                                        const PictureRead& read,
                                                        const RecognitionLimit& limit) {
  gate.pass();
  RespondRows respond;
  {
    std::lock_guard lock(mutex_);
    sizes_.emplace_back(image.width * read.enlarge, read.rows.height() * read.enlarge);
    if (auto found = responses_.find(tag); found != responses_.end()) respond = found->second;
  }
  if (!respond) return EngineResult{};
  return respond(image, read.rows, limit);
}

}  // namespace quarn::media::fake
