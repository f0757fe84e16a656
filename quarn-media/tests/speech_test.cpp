/*
 * Checks how a text is spoken: a voice is chosen for the language, the text is synthesized, and
 * the result is played unless a newer request has overtaken it. The fake records synthesis and
 * playing separately, which lets a test tell an utterance that was dropped from one that was never
 * made. The threaded tests hold synthesis at a gate, start the competing call, and open the gate
 * once that call has taken effect.
 */
#include "quarn/media/speech.hpp"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/send_pause.hpp"
#include "quarn/media/fake/speech.hpp"

namespace quarn::media {
namespace {

using fake::FakeSpeech;
using Utterance = FakeSpeech::Utterance;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The order matters: aria and jenny score the same for en-US, and the earlier one must win. hazel
// is an exact en-GB match with a plain score.
const std::vector<SpeechVoice> kVoices = {
    {"david", "en-US", "Microsoft David"},
    {"aria", "en-US", "Microsoft Aria Online (Natural)"},
    {"jenny", "en-US", "Microsoft Jenny (Natural)"},
    {"hazel", "en-GB", "Microsoft Hazel"},
    {"katja", "de-DE", "Microsoft Katja"},
};

struct SpeechFixture {
  std::shared_ptr<FakeSpeech> speech = FakeSpeech::create(kVoices);
  Speaker speaker{speech->engine()};
};

TEST(VoiceQuality, NaturalAndOnlineVoicesScoreHigher) {
  // The name holds both marks and still scores 3, so they do not add up. Matching is case
  // sensitive, which leaves the lowercase name below at 1.
  EXPECT_EQ(voice_quality("Microsoft Aria Online (Natural)"), 3);
  EXPECT_EQ(voice_quality("Natural"), 3);
  EXPECT_EQ(voice_quality("Microsoft Online"), 3);
  EXPECT_EQ(voice_quality("natural online"), 1);
  EXPECT_EQ(voice_quality(""), 1);
}

TEST(Speaker, PicksTheBestVoiceForTheLanguageElseTheDefault) {
  struct Case {
    const char* tag;
    std::optional<std::string> voice;
  };
  const Case cases[] = {
      {"en", "aria"},      // en-US: the first of the two better voices wins
      {"en-GB", "hazel"},  // the exact locale over better voices of the language
      {"de", "katja"},      {"de-AT", "katja"},  // same primary subtag
      {"ja", std::nullopt},                      // nothing for the language: the default voice
  };
  for (const Case& c : cases) {
    SpeechFixture f;
    ASSERT_TRUE(f.speaker.speak_text("Hello there", c.tag).has_value());
    EXPECT_THAT(f.speech->played(), ElementsAre(Utterance{c.voice, "Hello there"})) << c.tag;
  }
}

TEST(Speaker, ABlankTextOnlyStopsWhatIsPlaying) {
  SpeechFixture f;
  ASSERT_TRUE(f.speaker.speak_text("first", "en").has_value());
  ASSERT_TRUE(f.speech->sounding().has_value());
  // U+3000 is the ideographic space, so blank covers more than ASCII whitespace. Such a call still
  // succeeds and silences the first text, but nothing new is synthesized.
  ASSERT_TRUE(f.speaker.speak_text(" \t\u3000", "en").has_value());
  EXPECT_EQ(f.speech->sounding(), std::nullopt);
  EXPECT_EQ(f.speech->synthesized().size(), 1u);
}

TEST(Speaker, AFailedVoiceListingSpeaksInTheDefaultVoiceWithOneWarning) {
  SpeechFixture f;
  f.speech->fail_voices(OsError(os_codes::kFail, "voices unreadable"));
  log::Capture log;
  ASSERT_TRUE(f.speaker.speak_text("text", "en").has_value());
  EXPECT_THAT(f.speech->played(), ElementsAre(Utterance{std::nullopt, "text"}));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0],
              HasSubstr(" WARN could not list speech voices error=voices unreadable (0x80004005)"));
}

TEST(Speaker, TheNewerOfTwoUtterancesIsTheOnlyOneHeard) {
  SpeechFixture f;
  f.speech->synthesis_gate.close();
  auto first = std::async(std::launch::async, [&] { return f.speaker.speak_text("first", "en"); });
  // The first call must be inside synthesis before the second starts, or the two could take their
  // generations in the other order and the wrong text would count as newer.
  ASSERT_TRUE(f.speech->synthesis_gate.wait_for_arrivals(1));
  // The second utterance moves the generation, then waits for the synthesizer.
  auto second =
      std::async(std::launch::async, [&] { return f.speaker.speak_text("second", "en"); });
  while (f.speaker.generation() < 2) std::this_thread::yield();
  // The second call is queued behind the first and cannot reach the gate yet, so the generation is
  // what shows that it has begun. The first then finishes synthesis, finds itself outdated and is
  // not played, though it still reports success.
  f.speech->synthesis_gate.open();
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  EXPECT_THAT(f.speech->played(), ElementsAre(Utterance{"aria", "second"}));
  EXPECT_EQ(f.speech->synthesized().size(), 2u);
}

TEST(Speaker, AStopDuringSynthesisPlaysNothing) {
  SpeechFixture f;
  f.speech->synthesis_gate.close();
  auto speaking = std::async(std::launch::async, [&] { return f.speaker.speak_text("x", "en"); });
  ASSERT_TRUE(f.speech->synthesis_gate.wait_for_arrivals(1));
  // This returns while the gate is still closed, so stopping must not wait for whatever lock
  // synthesis holds. The overtaken utterance ends as a success without sound.
  ASSERT_TRUE(f.speaker.stop_speaking().has_value()) << "stop waited for the synthesis";
  f.speech->synthesis_gate.open();
  EXPECT_TRUE(speaking.get().has_value());
  EXPECT_THAT(f.speech->played(), IsEmpty());
  EXPECT_EQ(f.speech->sounding(), std::nullopt);
}

TEST(Speaker, ReleasingTheSpeakerWaitsForAnUtteranceInProgress) {
  auto speech = FakeSpeech::create(kVoices);
  auto speaker = std::make_unique<Speaker>(speech->engine());
  speech->synthesis_gate.close();
  // The raw pointer is copied before the other thread resets the unique_ptr, so the two threads do
  // not both touch the smart pointer.
  auto speaking = std::async(std::launch::async,
                             [raw = speaker.get()] { return raw->speak_text("hello", "en"); });
  ASSERT_TRUE(speech->synthesis_gate.wait_for_arrivals(1));
  // The reset runs on its own thread because it blocks until the utterance ends, and this thread
  // is the one that must open the gate.
  auto release = std::async(std::launch::async, [&] { speaker.reset(); });
  EXPECT_TRUE(quarn::testing::still_waiting(release)) << "released under a caller";
  speech->synthesis_gate.open();
  release.get();
  EXPECT_TRUE(speaking.get().has_value());
  EXPECT_THAT(speech->played(), ElementsAre(Utterance{"aria", "hello"}));
}

TEST(Speaker, PlatformFailuresAreReturned) {
  SpeechFixture f;
  f.speech->fail_synthesis(OsError(os_codes::kFail, "no synthesizer"));
  EXPECT_EQ(error_text(f.speaker.speak_text("x", "en")), "no synthesizer (0x80004005)");
  f.speech->fail_pause(OsError(os_codes::kAccessDenied));
  // Synthesis is still set to fail, yet the pause error comes back, so what is playing is paused
  // before anything new is synthesized.
  EXPECT_EQ(error_text(f.speaker.speak_text("x", "en")), "0x80070005");
  EXPECT_EQ(error_text(f.speaker.stop_speaking()), "0x80070005");
  EXPECT_EQ(f.speech->synthesized().size(), 0u);
}

}  // namespace
}  // namespace quarn::media
