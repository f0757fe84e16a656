#pragma once
// A scriptable synthesizer and player. The test keeps the shared
// `FakeSpeech`; the speaker owns an engine over it from `engine()` (or from
// `open()`, as the speech backend). Each synthesis passes `synthesis_gate`
// first, so a test can hold one.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quarn/media/fake/gate.hpp"
#include "quarn/media/speech.hpp"

namespace quarn::media::fake {

class FakeSpeech final : public SpeechBackend, public std::enable_shared_from_this<FakeSpeech> {
 public:
  static std::shared_ptr<FakeSpeech> create(std::vector<SpeechVoice> voices = {});

  std::unique_ptr<SpeechEngine> engine();
  Result<std::unique_ptr<SpeechEngine>, OsError> open() override { return engine(); }

  struct Utterance {
    std::optional<std::string> voice_id;  // none: the default voice
    std::string text;
    bool operator==(const Utterance&) const = default;
  };

  // Scripting.
  void set_voices(std::vector<SpeechVoice> voices);
  void fail_voices(std::optional<OsError> error);
  void fail_synthesis(std::optional<OsError> error);
  void fail_pause(std::optional<OsError> error);
  Gate synthesis_gate;

  // What happened.
  std::vector<Utterance> synthesized() const;
  std::vector<Utterance> played() const;
  // The utterance the player would be sounding now.
  std::optional<Utterance> sounding() const;
  int pauses() const;

  // Used by the engine.
  Result<std::vector<SpeechVoice>, OsError> list();
  Result<Utterance, OsError> synthesize(const std::optional<std::string>& voice_id,
                                        std::string_view text);
  void play(Utterance utterance);
  Result<void, OsError> pause();
  void clear();

 private:
  FakeSpeech() = default;

  mutable std::mutex mutex_;
  std::vector<SpeechVoice> voices_;
  std::optional<OsError> voices_failure_, synthesis_failure_, pause_failure_;
  std::vector<Utterance> synthesized_, played_;
  std::optional<Utterance> source_;
  bool paused_ = false;
  int pauses_ = 0;
};

}  // namespace quarn::media::fake
