#pragma once
// Speech: reads a text aloud with the system's synthesizer and plays it.
//
// For each utterance the speaker lists the installed voices, lets the core's
// voice choice pick one for the text's language (the system's default voice
// when none fits), synthesizes the plain text and plays the result. A newer
// utterance or a stop always wins over one that is still being synthesized:
// every start and every stop moves a generation counter, and a synthesis
// whose generation has moved on is dropped instead of played.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/base/call_gate.hpp"
#include "quarn/base/error.hpp"
#include "quarn/base/os_error.hpp"

namespace quarn::media {

// One installed voice as the system lists it.
struct SpeechVoice {
  std::string id;            // the voice's identity
  std::string language;      // its language tag as the system gives it
  std::string display_name;  // what the system calls it
  bool operator==(const SpeechVoice&) const = default;
};

// Synthesized speech, ready to play.
class SynthesizedSpeech {
 public:
  virtual ~SynthesizedSpeech() = default;
};

// The system's synthesizer and the player the speaker owns.
class SpeechEngine {
 public:
  virtual ~SpeechEngine() = default;
  // Every installed voice, or the first failure.
  virtual Result<std::vector<SpeechVoice>, OsError> voices() = 0;
  // Synthesizes the text as given, in the voice of that id or, without one,
  // in the system's default voice. Blocking.
  virtual Result<std::unique_ptr<SynthesizedSpeech>, OsError> synthesize(
      const std::optional<std::string>& voice_id, std::string_view text) = 0;
  // Makes the speech the player's source and starts playing; returns at once.
  virtual Result<void, OsError> play(std::unique_ptr<SynthesizedSpeech> speech) = 0;
  // Pauses the player at once.
  virtual Result<void, OsError> pause() = 0;
  // Drops the player's source.
  virtual Result<void, OsError> clear_source() = 0;
};

// Opens the system's synthesizer and player; the program runs without speech
// when it cannot.
class SpeechBackend {
 public:
  virtual ~SpeechBackend() = default;
  virtual Result<std::unique_ptr<SpeechEngine>, OsError> open() = 0;
};

// The voice choice's score of a voice: 3 for the natural and online voices
// (their names say so, case-sensitively), else 1.
std::int32_t voice_quality(std::string_view display_name);

class Speaker {
 public:
  explicit Speaker(std::unique_ptr<SpeechEngine> engine);
  // Waits for the calls inside to return before the engine goes; later calls
  // fail with "speech has stopped".
  ~Speaker();

  // Stops what is playing and speaks the text in a voice for the language
  // tag. Blocks until playback has started (or was dropped for a newer
  // utterance or a stop); a blank text only stops. Any thread.
  Result<void, OsError> speak_text(std::string_view text, std::string_view language_tag);
  // Pauses the player and drops its source; wins over a synthesis in flight.
  Result<void, OsError> stop_speaking();

  std::uint64_t generation() const;

 private:
  // Moves the generation and pauses the player; gives the new generation.
  Result<std::uint64_t, OsError> begin();
  std::optional<std::string> voice_for(std::string_view language_tag);

  CallGate calls_;
  std::unique_ptr<SpeechEngine> engine_;
  std::mutex synthesis_;
  mutable std::mutex generation_lock_;
  std::uint64_t generation_ = 0;
};

}  // namespace quarn::media
