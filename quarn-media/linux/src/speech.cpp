#include "speech.hpp"

#include <espeak-ng/espeak_ng.h>
#include <espeak-ng/speak_lib.h>
#include <pcaudiolib/audio.h>

#include <condition_variable>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "quarn/base/thread.hpp"
#include "quarn/base/utf8.hpp"

namespace quarn::media::linux_ {
namespace {

class Speech final : public SynthesizedSpeech {
 public:
  SynthesizedAudio audio;
};

// espeak-ng keeps one synthesizer per process; this lock guards it and the
// sample buffer its callback fills.
std::mutex espeak_mutex;
bool espeak_ready = false;

int collect_samples(short* samples, int count, espeak_EVENT* events) {
  if (samples != nullptr && count > 0 && events != nullptr && events->user_data != nullptr) {
    auto* out = static_cast<std::vector<std::int16_t>*>(events->user_data);
    out->insert(out->end(), samples, samples + count);
  }
  return 0;
}

std::string espeak_message(espeak_ng_STATUS status) {
  char text[512] = {};
  espeak_ng_GetStatusCodeMessage(status, text, sizeof text);
  return text;
}

Result<void, OsError> start_espeak() {
  if (espeak_ready) return {};
  espeak_ng_InitializePath(nullptr);
  espeak_ng_ERROR_CONTEXT context = nullptr;
  espeak_ng_STATUS status = espeak_ng_Initialize(&context);
  if (status != ENS_OK) {
    espeak_ng_ClearErrorContext(&context);
    return fail(os_failure("espeak-ng could not start: " + espeak_message(status)));
  }
  status = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr);
  if (status != ENS_OK)
    return fail(os_failure("espeak-ng has no output: " + espeak_message(status)));
  espeak_SetSynthCallback(collect_samples);
  espeak_ready = true;
  return {};
}

class PcAudioSink final : public AudioSink {
 public:
  ~PcAudioSink() override {
    if (object_ == nullptr) return;
    audio_object_close(object_);
    audio_object_destroy(object_);
  }

  Result<void, OsError> open(std::uint32_t sample_rate) override {
    if (object_ != nullptr && rate_ == sample_rate) return {};
    if (object_ == nullptr) object_ = create_audio_device_object(nullptr, "Quarn", "Speech");
    if (object_ == nullptr) return fail(os_failure("there is no sound output"));
    if (rate_ != 0) audio_object_close(object_);
    rate_ = 0;
    if (int error = audio_object_open(object_, AUDIO_OBJECT_FORMAT_S16LE, sample_rate, 1);
        error != 0) {
      return fail(os_failure(fmt::format("the sound output could not open: {}",
                                         audio_object_strerror(object_, error))));
    }
    rate_ = sample_rate;
    return {};
  }

  Result<void, OsError> write(std::span<const std::int16_t> samples) override {
    if (int error = audio_object_write(object_, samples.data(), samples.size_bytes()); error != 0) {
      return fail(os_failure(
          fmt::format("the sound output failed: {}", audio_object_strerror(object_, error))));
    }
    return {};
  }

  void flush() override { audio_object_flush(object_); }
  void drain() override { audio_object_drain(object_); }

 private:
  audio_object* object_ = nullptr;
  std::uint32_t rate_ = 0;
};

// Plays one utterance at a time on its own thread, in chunks; `stop` returns
// once no further chunk will be written.
class Player {
 public:
  explicit Player(std::unique_ptr<AudioSink> sink) : sink_(std::move(sink)) {}

  Result<void, OsError> start() {
    auto thread = Thread::start({.name = "quarn-speech"}, [this] { run(); });
    if (!thread) return fail(os_failure(thread.error().display()));
    thread_ = std::move(*thread);
    return {};
  }

  ~Player() {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
      current_.reset();
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  Result<void, OsError> play(std::unique_ptr<Speech> speech) {
    if (auto opened = sink_->open(speech->audio.sample_rate); !opened) return opened;
    {
      std::lock_guard lock(mutex_);
      current_ = std::move(speech);
      position_ = 0;
      ++utterance_;
    }
    changed_.notify_all();
    return {};
  }

  // Silences the player: after it returns, what was buffered is dropped and
  // nothing of the earlier speech is written any more.
  void stop() {
    std::unique_lock lock(mutex_);
    current_.reset();
    ++utterance_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !writing_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return quit_ || current_ != nullptr; });
      if (quit_) return;
      const std::uint64_t utterance = utterance_;
      const std::shared_ptr<Speech> playing = current_;  // alive while written unlocked
      const auto& samples = playing->audio.samples;
      const std::size_t end = std::min(samples.size(), position_ + kPlayerChunk);
      std::span<const std::int16_t> chunk(samples.data() + position_, end - position_);
      position_ = end;
      const bool last = position_ >= samples.size();
      writing_ = true;
      lock.unlock();
      auto written = sink_->write(chunk);
      lock.lock();
      const bool replaced = utterance != utterance_;
      if (replaced) {
        // Still "writing" while the buffered sound is dropped, so that a stop
        // returns only once the device is silent.
        lock.unlock();
        sink_->flush();
        lock.lock();
      }
      writing_ = false;
      changed_.notify_all();
      if (!replaced && (!written || last)) {
        current_.reset();
        if (written) {
          lock.unlock();
          sink_->drain();
          lock.lock();
        }
      }
    }
  }

  std::unique_ptr<AudioSink> sink_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Speech> current_;
  std::size_t position_ = 0;
  std::uint64_t utterance_ = 0;
  bool writing_ = false;
  bool quit_ = false;
  Thread thread_;
};

class EspeakEngine final : public SpeechEngine {
 public:
  explicit EspeakEngine(std::unique_ptr<AudioSink> sink) : player_(std::move(sink)) {}

  Result<void, OsError> start() { return player_.start(); }

  Result<std::vector<SpeechVoice>, OsError> voices() override {
    std::lock_guard lock(espeak_mutex);
    std::vector<SpeechVoice> voices;
    const espeak_VOICE** list = espeak_ListVoices(nullptr);
    for (; list != nullptr && *list != nullptr; ++list) {
      const espeak_VOICE& voice = **list;
      // MBROLA voices need a synthesizer and data that espeak-ng does not ship.
      if (voice.identifier == nullptr || std::string_view(voice.identifier).starts_with("mb/")) {
        continue;
      }
      // languages: a priority byte, a name, ..., an empty name at the end
      const char* language = voice.languages != nullptr ? voice.languages + 1 : "";
      voices.push_back(
          {voice.identifier, language, voice.name ? text::decode_lossy(voice.name) : ""});
    }
    return voices;
  }

  Result<std::unique_ptr<SynthesizedSpeech>, OsError> synthesize(
      const std::optional<std::string>& voice_id, std::string_view text) override {
    std::lock_guard lock(espeak_mutex);
    const espeak_ng_STATUS voiced =
        espeak_ng_SetVoiceByName(voice_id ? voice_id->c_str() : ESPEAKNG_DEFAULT_VOICE);
    if (voiced != ENS_OK) {
      return fail(os_failure("espeak-ng has no such voice: " + espeak_message(voiced)));
    }
    auto speech = std::make_unique<Speech>();
    speech->audio.sample_rate = static_cast<std::uint32_t>(espeak_ng_GetSampleRate());
    const std::string input(text);
    espeak_ng_STATUS status =
        espeak_ng_Synthesize(input.c_str(), input.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                             nullptr, &speech->audio.samples);
    if (status == ENS_OK) status = espeak_ng_Synchronize();
    if (status != ENS_OK) {
      return fail(os_failure("espeak-ng could not speak the text: " + espeak_message(status)));
    }
    return std::unique_ptr<SynthesizedSpeech>(std::move(speech));
  }

  Result<void, OsError> play(std::unique_ptr<SynthesizedSpeech> speech) override {
    return player_.play(std::unique_ptr<Speech>(static_cast<Speech*>(speech.release())));
  }

  Result<void, OsError> pause() override {
    player_.stop();
    return {};
  }

  Result<void, OsError> clear_source() override {
    player_.stop();
    return {};
  }

 private:
  Player player_;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

}  // namespace

std::unique_ptr<AudioSink> sound_output() {
  return std::make_unique<PcAudioSink>();
}

const SynthesizedAudio& audio_of(const SynthesizedSpeech& speech) {
  return static_cast<const Speech&>(speech).audio;
}

std::vector<std::uint8_t> wav_file(const SynthesizedAudio& audio) {
  const auto data_bytes = static_cast<std::uint32_t>(audio.samples.size() * 2);
  std::vector<std::uint8_t> out;
  out.reserve(44 + data_bytes);
  for (char c : std::string_view("RIFF")) out.push_back(c);
  put_u32(out, 36 + data_bytes);
  for (char c : std::string_view("WAVEfmt ")) out.push_back(c);
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // mono
  put_u32(out, audio.sample_rate);
  put_u32(out, audio.sample_rate * 2);
  put_u16(out, 2);
  put_u16(out, 16);
  for (char c : std::string_view("data")) out.push_back(c);
  put_u32(out, data_bytes);
  for (std::int16_t sample : audio.samples) put_u16(out, static_cast<std::uint16_t>(sample));
  return out;
}

Result<std::unique_ptr<SpeechEngine>, OsError> open_speech_engine(std::unique_ptr<AudioSink> sink) {
  {
    std::lock_guard lock(espeak_mutex);
    if (auto started = start_espeak(); !started) return fail(started.error());
  }
  auto engine = std::make_unique<EspeakEngine>(sink ? std::move(sink) : sound_output());
  if (auto started = engine->start(); !started) return fail(started.error());
  return std::unique_ptr<SpeechEngine>(std::move(engine));
}

}  // namespace quarn::media::linux_
