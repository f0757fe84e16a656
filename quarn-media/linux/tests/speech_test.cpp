#include "speech.hpp"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/testing/temp_dir.hpp"
#include "quarn/media/fake/gate.hpp"

namespace quarn::media::linux_ {
namespace {

// A sound output that records what it is given; each write passes the gate.
class RecordingSink final : public AudioSink {
 public:
  struct Log {
    std::mutex mutex;
    std::size_t writes = 0, samples = 0, flushes = 0;
    std::uint32_t rate = 0;
    std::chrono::milliseconds pace{0};
    fake::Gate gate;
  };
  explicit RecordingSink(std::shared_ptr<Log> log) : log_(std::move(log)) {}

  Result<void, OsError> open(std::uint32_t rate) override {
    std::lock_guard lock(log_->mutex);
    log_->rate = rate;
    return {};
  }
  Result<void, OsError> write(std::span<const std::int16_t> samples) override {
    log_->gate.pass();
    std::this_thread::sleep_for(log_->pace);
    std::lock_guard lock(log_->mutex);
    ++log_->writes;
    log_->samples += samples.size();
    return {};
  }
  void flush() override {
    std::lock_guard lock(log_->mutex);
    ++log_->flushes;
  }
  void drain() override {}

 private:
  std::shared_ptr<Log> log_;
};

#define REQUIRE_ESPEAK()                                                  \
  auto opened = open_speech_engine(std::make_unique<RecordingSink>(log)); \
  if (!opened) GTEST_SKIP() << "espeak-ng cannot start: " << opened.error().display()

TEST(EspeakSpeech, SpeaksASentenceToAFileThatIsNotSilent) {
  auto log = std::make_shared<RecordingSink::Log>();
  REQUIRE_ESPEAK();
  auto speech = (*opened)->synthesize(std::nullopt, "Hello, this is a test of speech.");
  ASSERT_TRUE(speech.has_value()) << speech.error().display();
  const SynthesizedAudio& audio = audio_of(**speech);
  const quarn::testing::TempDir folder;  // of its own: other runs of the test may write theirs
  const auto path = folder.path() / "speech.wav";
  {
    const auto bytes = wav_file(audio);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  std::ifstream in(path, std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_GT(file.size(), 44u);
  EXPECT_EQ(file.substr(0, 4), "RIFF");
  EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
  std::uint32_t rate = 0;
  std::memcpy(&rate, file.data() + 24, 4);
  EXPECT_EQ(rate, audio.sample_rate);
  const std::size_t samples = (file.size() - 44) / 2;
  EXPECT_GT(samples, audio.sample_rate / 2) << "less than half a second of speech";
  double energy = 0;
  for (std::size_t i = 0; i < samples; ++i) {
    std::int16_t sample;
    std::memcpy(&sample, file.data() + 44 + 2 * i, 2);
    energy += double(sample) * sample;
  }
  EXPECT_GT(std::sqrt(energy / samples), 300.0) << "the speech is silent";
}

TEST(EspeakSpeech, ListsVoicesWithTheirLanguages) {
  auto log = std::make_shared<RecordingSink::Log>();
  REQUIRE_ESPEAK();
  auto voices = (*opened)->voices();
  ASSERT_TRUE(voices.has_value());
  std::set<std::string> languages;
  for (const auto& voice : *voices) {
    EXPECT_FALSE(voice.id.empty());
    languages.insert(voice.language);
  }
  EXPECT_TRUE(languages.contains("en-us"));
  EXPECT_TRUE(languages.contains("ru"));
  EXPECT_TRUE(languages.contains("de"));
}

TEST(EspeakSpeech, AStopSilencesThePlayerWithinOneChunk) {
  auto log = std::make_shared<RecordingSink::Log>();
  log->pace = std::chrono::milliseconds(2);  // a sound device takes samples in real time
  REQUIRE_ESPEAK();
  Speaker speaker(std::move(*opened));
  auto spoken = speaker.speak_text(
      "This sentence is long enough to take several seconds to say out loud, chunk after chunk.",
      "en");
  ASSERT_TRUE(spoken.has_value()) << spoken.error().display();
  ASSERT_TRUE(log->gate.wait_for_arrivals(1)) << "playback did not start";
  ASSERT_TRUE(speaker.stop_speaking().has_value());
  std::size_t writes;
  {
    std::lock_guard lock(log->mutex);
    writes = log->writes;
    EXPECT_GE(log->flushes, 1u) << "what was buffered was not dropped";
    EXPECT_EQ(log->rate, 22050u);
    EXPECT_LT(log->samples, 22050u) << "most of the utterance was played before the stop";
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::lock_guard lock(log->mutex);
  EXPECT_EQ(log->writes, writes) << "the player went on after the stop";
}

}  // namespace
}  // namespace quarn::media::linux_
