/*
 * Speaks one utterance at a time, the newest winning. Speaking and stopping both pass the calls_
 * gate and then begin, which raises generation_ and pauses the engine. Synthesis runs without
 * generation_lock_, so a later call can overtake it; the number is compared again before anything
 * plays.
 */
#include "quarn/media/speech.hpp"

#include "quarn/base/log.hpp"
#include "quarn/base/utf8.hpp"
#include "quarn/core/language.hpp"
#include "quarn/core/result.hpp"

namespace quarn::media {
namespace {

OsError speech_stopped() {
  return os_failure("speech has stopped");
}

}  // namespace

// The match is case-sensitive, and the rank goes to core::pick_voice with the voice's language.
std::int32_t voice_quality(std::string_view display_name) {
  const bool better = display_name.find("Natural") != std::string_view::npos ||
                      display_name.find("Online") != std::string_view::npos;
  return better ? 3 : 1;
}

Speaker::Speaker(std::unique_ptr<SpeechEngine> engine) : engine_(std::move(engine)) {}

Speaker::~Speaker() {
  calls_.close();
}

std::uint64_t Speaker::generation() const {
  std::lock_guard lock(generation_lock_);
  return generation_;
}

// The number rises before the pause, so even when pausing fails, an utterance still being
// synthesized is outdated and will not play.
Result<std::uint64_t, OsError> Speaker::begin() {
  std::lock_guard lock(generation_lock_);
  const std::uint64_t mine = ++generation_;
  if (auto paused = engine_->pause(); !paused) return fail(paused.error());
  return mine;
}

// An empty result does not end the utterance: speak_text passes it on to the engine's synthesize.
std::optional<std::string> Speaker::voice_for(std::string_view language_tag) {
  auto voices = engine_->voices();
  if (!voices) {
    log::warn("could not list speech voices", {{"error", voices.error().display()}});
    return std::nullopt;
  }
  std::vector<core::VoiceInfo> infos;
  infos.reserve(voices->size());
  for (const SpeechVoice& voice : *voices) {
    infos.emplace_back(voice.id, voice.language, voice_quality(voice.display_name));
  }
  auto chosen = core::pick_voice(infos, language_tag);
  if (!chosen) return std::nullopt;
  return chosen->name;
}

Result<void, OsError> Speaker::speak_text(std::string_view text, std::string_view language_tag) {
  const CallGate::Pass pass = calls_.enter();
  if (!pass) return fail(speech_stopped());
  auto mine = begin();
  if (!mine) return fail(mine.error());
  // Checked after begin, so blank text still silences what is playing.
  if (text::is_blank(text)) return {};
  const std::optional<std::string> voice = voice_for(language_tag);

  Result<std::unique_ptr<SynthesizedSpeech>, OsError> speech = [&] {
    std::lock_guard lock(synthesis_);
    return engine_->synthesize(voice, text);
  }();
  if (!speech) return fail(speech.error());

  // Held through play, so no begin can slip in between the check and the start. If this call got 5
  // and another raised the number to 6 meanwhile, the finished speech is dropped and success
  // returned.
  std::lock_guard lock(generation_lock_);
  if (generation_ != *mine) return {};  // a newer utterance or a stop came in
  return engine_->play(std::move(*speech));
}

Result<void, OsError> Speaker::stop_speaking() {
  const CallGate::Pass pass = calls_.enter();
  if (!pass) return fail(speech_stopped());
  if (auto stopped = begin(); !stopped) return fail(stopped.error());
  return engine_->clear_source();
}

}  // namespace quarn::media
