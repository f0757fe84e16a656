#include "quarn/media/fake/speech.hpp"

namespace quarn::media::fake {
namespace {

class Speech final : public SynthesizedSpeech {
 public:
  explicit Speech(FakeSpeech::Utterance utterance) : utterance(std::move(utterance)) {}
  FakeSpeech::Utterance utterance;
};

class FakeSpeechEngine final : public SpeechEngine {
 public:
  explicit FakeSpeechEngine(std::shared_ptr<FakeSpeech> speech) : speech_(std::move(speech)) {}

  Result<std::vector<SpeechVoice>, OsError> voices() override { return speech_->list(); }
  Result<std::unique_ptr<SynthesizedSpeech>, OsError> synthesize(
      const std::optional<std::string>& voice_id, std::string_view text) override {
    auto utterance = speech_->synthesize(voice_id, text);
    if (!utterance) return fail(utterance.error());
    return std::make_unique<Speech>(std::move(*utterance));
  }
  Result<void, OsError> play(std::unique_ptr<SynthesizedSpeech> speech) override {
    speech_->play(static_cast<Speech&>(*speech).utterance);
    return {};
  }
  Result<void, OsError> pause() override { return speech_->pause(); }
  Result<void, OsError> clear_source() override {
    speech_->clear();
    return {};
  }

 private:
  std::shared_ptr<FakeSpeech> speech_;
};

}  // namespace

std::shared_ptr<FakeSpeech> FakeSpeech::create(std::vector<SpeechVoice> voices) {
  auto speech = std::shared_ptr<FakeSpeech>(new FakeSpeech());
  speech->voices_ = std::move(voices);
  return speech;
}

std::unique_ptr<SpeechEngine> FakeSpeech::engine() {
  return std::make_unique<FakeSpeechEngine>(shared_from_this());
}

void FakeSpeech::set_voices(std::vector<SpeechVoice> voices) {
  std::lock_guard lock(mutex_);
  voices_ = std::move(voices);
}

void FakeSpeech::fail_voices(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  voices_failure_ = std::move(error);
}

void FakeSpeech::fail_synthesis(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  synthesis_failure_ = std::move(error);
}

void FakeSpeech::fail_pause(std::optional<OsError> error) {
  std::lock_guard lock(mutex_);
  pause_failure_ = std::move(error);
}

std::vector<FakeSpeech::Utterance> FakeSpeech::synthesized() const {
  std::lock_guard lock(mutex_);
  return synthesized_;
}

std::vector<FakeSpeech::Utterance> FakeSpeech::played() const {
  std::lock_guard lock(mutex_);
  return played_;
}

std::optional<FakeSpeech::Utterance> FakeSpeech::sounding() const {
  std::lock_guard lock(mutex_);
  if (paused_) return std::nullopt;
  return source_;
}

int FakeSpeech::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

Result<std::vector<SpeechVoice>, OsError> FakeSpeech::list() {
  std::lock_guard lock(mutex_);
  if (voices_failure_) return fail(*voices_failure_);
  return voices_;
}

Result<FakeSpeech::Utterance, OsError> FakeSpeech::synthesize(
    const std::optional<std::string>& voice_id, std::string_view text) {
  synthesis_gate.pass();
  std::lock_guard lock(mutex_);
  if (synthesis_failure_) return fail(*synthesis_failure_);
  Utterance utterance{voice_id, std::string(text)};
  synthesized_.push_back(utterance);
  return utterance;
}

void FakeSpeech::play(Utterance utterance) {
  std::lock_guard lock(mutex_);
  played_.push_back(utterance);
  source_ = std::move(utterance);
  paused_ = false;
}

Result<void, OsError> FakeSpeech::pause() {
  std::lock_guard lock(mutex_);
  if (pause_failure_) return fail(*pause_failure_);
  ++pauses_;
  paused_ = true;
  return {};
}

void FakeSpeech::clear() {
  std::lock_guard lock(mutex_);
  source_.reset();
}

}  // namespace quarn::media::fake
