#pragma once
// Speech with espeak-ng: the voices it has installed (with their languages),
// synthesis into 16-bit samples, and playback on a player thread of the
// engine's own that writes short chunks to the sound output, so that a pause
// silences it within one chunk. The thread ends with the engine.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "quarn/base/error.hpp"
#include "quarn/media/speech.hpp"

namespace quarn::media::linux_ {

// Where the player's samples go.
class AudioSink {
 public:
  virtual ~AudioSink() = default;
  virtual Result<void, OsError> open(std::uint32_t sample_rate) = 0;  // mono, 16-bit
  // Blocks while the output is full.
  virtual Result<void, OsError> write(std::span<const std::int16_t> samples) = 0;
  // Drops what is buffered but not heard yet.
  virtual void flush() = 0;
  virtual void drain() = 0;
};

// The system's sound output (PulseAudio or ALSA).
std::unique_ptr<AudioSink> sound_output();

struct SynthesizedAudio {
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = 0;
};

// The samples of speech this backend synthesized.
const SynthesizedAudio& audio_of(const SynthesizedSpeech& speech);

// A WAV file (16-bit mono PCM) of the samples.
std::vector<std::uint8_t> wav_file(const SynthesizedAudio& audio);

// Samples per chunk the player writes between two looks at a pause.
inline constexpr std::size_t kPlayerChunk = 512;

// espeak-ng with its data, playing to `sink` (the sound output when null).
Result<std::unique_ptr<SpeechEngine>, OsError> open_speech_engine(
    std::unique_ptr<AudioSink> sink = nullptr);

}  // namespace quarn::media::linux_
