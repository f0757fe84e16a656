#include "quarn/app/testing/engine_stopwatch.hpp"

#include <utility>

namespace quarn::app::testing {
namespace {

using SteadyClock = std::chrono::steady_clock;

class TimedEngine final : public media::RecognitionEngine {
 public:
  TimedEngine(std::shared_ptr<media::RecognitionEngine> inner,
              std::shared_ptr<EngineStopwatch> stopwatch)
      : inner_(std::move(inner)), stopwatch_(std::move(stopwatch)) {}
  Result<media::EngineResult, OsError> recognize(const core::BgraImage& image,
                                                 const media::PictureRead& read,
                                                 const media::RecognitionLimit& limit) override {
    stopwatch_->engine_started();
    auto result = inner_->recognize(image, read, limit);
    stopwatch_->engine_finished();
    return result;
  }

 private:
  std::shared_ptr<media::RecognitionEngine> inner_;
  std::shared_ptr<EngineStopwatch> stopwatch_;
};

class TimedRecognizer final : public media::TextRecognizer {
 public:
  TimedRecognizer(std::shared_ptr<media::TextRecognizer> inner,
                  std::shared_ptr<EngineStopwatch> stopwatch)
      : inner_(std::move(inner)), stopwatch_(std::move(stopwatch)) {}
  Result<std::vector<std::string>, OsError> available_languages() override {
    return inner_->available_languages();
  }
  Result<bool, OsError> is_language_supported(std::string_view tag) override {
    return inner_->is_language_supported(tag);
  }
  Result<std::shared_ptr<media::RecognitionEngine>, OsError> try_create_engine(
      std::string_view tag) override {
    // Loading a language's model is the engine's own time too, and the
    // first read of a language does it within its deadline.
    stopwatch_->engine_started();
    auto engine = inner_->try_create_engine(tag);
    stopwatch_->engine_finished();
    if (!engine || !*engine) return engine;
    return std::shared_ptr<media::RecognitionEngine>(
        std::make_shared<TimedEngine>(std::move(*engine), stopwatch_));
  }
  Result<std::uint32_t, OsError> max_image_dimension() override {
    return inner_->max_image_dimension();
  }

 private:
  std::shared_ptr<media::TextRecognizer> inner_;
  std::shared_ptr<EngineStopwatch> stopwatch_;
};

class ClockWithoutEngines final : public input::BlockingClock {
 public:
  ClockWithoutEngines(std::shared_ptr<input::BlockingClock> inner,
                      std::shared_ptr<EngineStopwatch> stopwatch)
      : inner_(std::move(inner)), stopwatch_(std::move(stopwatch)) {}
  input::MonotonicTime now() const override { return inner_->now() - stopwatch_->spent(); }
  void sleep_for(input::Duration duration) override { inner_->sleep_for(duration); }

 private:
  std::shared_ptr<input::BlockingClock> inner_;
  std::shared_ptr<EngineStopwatch> stopwatch_;
};

}  // namespace

std::shared_ptr<EngineStopwatch> EngineStopwatch::install(PlatformBackends& backends) {
  auto stopwatch = std::make_shared<EngineStopwatch>();
  backends.media.recognizer =
      std::make_shared<TimedRecognizer>(std::move(backends.media.recognizer), stopwatch);
  backends.clock = std::make_shared<ClockWithoutEngines>(std::move(backends.clock), stopwatch);
  return stopwatch;
}

input::Duration EngineStopwatch::spent() const {
  std::lock_guard lock(mutex_);
  return running_ > 0 ? finished_ + (SteadyClock::now() - since_) : finished_;
}

void EngineStopwatch::engine_started() {
  std::lock_guard lock(mutex_);
  if (running_++ == 0) since_ = SteadyClock::now();
}

void EngineStopwatch::engine_finished() {
  std::lock_guard lock(mutex_);
  if (--running_ == 0) finished_ += SteadyClock::now() - since_;
}

}  // namespace quarn::app::testing
