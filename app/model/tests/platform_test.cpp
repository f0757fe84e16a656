#include "quarn/app/model/platform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "quarn/app/testing/fake_platform.hpp"
#include "quarn/base/log.hpp"
#include "quarn/base/runtime.hpp"
#include "quarn/media/fake/gate.hpp"
#include "quarn/shell/headless_shell.hpp"

namespace quarn::app {
namespace {

using testing::FakePlatform;

// Records the order in which the facilities are opened.
struct StartLog {
  std::mutex mutex;
  std::vector<std::string> opened;
  void add(std::string name) {
    std::lock_guard lock(mutex);
    opened.push_back(std::move(name));
  }
  std::vector<std::string> names() {
    std::lock_guard lock(mutex);
    return opened;
  }
};

class LoggedHook final : public input::InputHookBackend {
 public:
  LoggedHook(std::shared_ptr<input::InputHookBackend> inner, StartLog& log, bool report = true)
      : inner_(std::move(inner)), log_(log), report_(report) {}
  media::fake::Gate gate;
  Result<std::unique_ptr<input::HookSession>, OsError> open() override {
    gate.pass();
    log_.add("hook");
    if (!report_) return std::unique_ptr<input::HookSession>();  // ends without a report
    return inner_->open();
  }

 private:
  std::shared_ptr<input::InputHookBackend> inner_;
  StartLog& log_;
  bool report_;
};

class LoggedHotkeys final : public input::HotkeyBackend {
 public:
  LoggedHotkeys(std::shared_ptr<input::HotkeyBackend> inner, StartLog& log)
      : inner_(std::move(inner)), log_(log) {}
  Result<std::unique_ptr<input::HotkeySession>, OsError> open() override {
    log_.add("hotkeys");
    return inner_->open();
  }

 private:
  std::shared_ptr<input::HotkeyBackend> inner_;
  StartLog& log_;
};

class LoggedAutomation final : public input::AutomationBackend {
 public:
  LoggedAutomation(std::shared_ptr<input::AutomationBackend> inner, StartLog& log)
      : inner_(std::move(inner)), log_(log) {}
  Result<std::unique_ptr<input::Automation>, OsError> open() override {
    log_.add("uia");
    return inner_->open();
  }

 private:
  std::shared_ptr<input::AutomationBackend> inner_;
  StartLog& log_;
};

class LoggedSpeech final : public media::SpeechBackend {
 public:
  LoggedSpeech(std::shared_ptr<media::SpeechBackend> inner, StartLog& log)
      : inner_(std::move(inner)), log_(log) {}
  std::optional<OsError> failure;  // opening fails with it
  Result<std::unique_ptr<media::SpeechEngine>, OsError> open() override {
    log_.add("speech");
    if (failure) return fail(*failure);
    return inner_->open();
  }

 private:
  std::shared_ptr<media::SpeechBackend> inner_;
  StartLog& log_;
};

struct LoggedStart {
  FakePlatform fake;
  StartLog log;
  std::shared_ptr<LoggedHook> hook;
  std::shared_ptr<LoggedSpeech> speech;
  PlatformBackends backends;

  explicit LoggedStart(bool hook_reports = true) {
    backends = fake.backends();
    hook = std::make_shared<LoggedHook>(backends.input.hook, log, hook_reports);
    backends.input.hook = hook;
    backends.input.hotkeys = std::make_shared<LoggedHotkeys>(backends.input.hotkeys, log);
    backends.input.automation = std::make_shared<LoggedAutomation>(backends.input.automation, log);
    speech = std::make_shared<LoggedSpeech>(backends.media.speech, log);
    backends.media.speech = speech;
  }
  std::shared_ptr<PlatformLayer> start() {
    auto [events, receiver] = input_event_channel();
    return start_input_platform(std::move(events), std::move(backends));
  }
};

TEST(StartInputPlatform, StartsEachFacilityOnlyAfterThePreviousOneReported) {
  LoggedStart start;
  start.hook->gate.close();
  std::shared_ptr<PlatformLayer> layer;
  std::thread starter([&] { layer = start.start(); });
  ASSERT_TRUE(start.hook->gate.wait_for_arrivals(1));
  // The hook thread has not reported yet: nothing after it has started.
  EXPECT_TRUE(start.log.names().empty());
  start.hook->gate.open();
  starter.join();
  EXPECT_EQ(start.log.names(), (std::vector<std::string>{"hook", "hotkeys", "uia", "speech"}));
  EXPECT_TRUE(layer->hook.has_value());
  EXPECT_TRUE(layer->hotkeys.has_value());
  EXPECT_NE(layer->uia, nullptr);
  EXPECT_NE(layer->speaker, nullptr);
  EXPECT_NE(layer->spell, nullptr);
}

TEST(StartInputPlatform, LogsEachFacilityThatCannotStartAndGoesOnWithoutIt) {
  const OsError refused(0x80070005, "access denied");
  struct Case {
    const char* name;
    std::function<void(LoggedStart&)> script;
    std::string line;  // the end of the one log line
    std::function<bool(const PlatformLayer&)> missing;
  };
  const Case cases[] = {
      {"hooks refused", [&](LoggedStart& s) { s.fake.input.hook->fail_start(refused); },
       "ERROR low-level hooks unavailable: access denied (0x80070005)",
       [](const PlatformLayer& l) { return !l.hook; }},
      {"hook thread ends before it reports", nullptr,
       "ERROR low-level hooks unavailable: the hook thread exited during start (0x8000FFFF)",
       [](const PlatformLayer& l) { return !l.hook; }},
      {"hotkeys refused", [&](LoggedStart& s) { s.fake.input.hotkeys->fail_start(refused); },
       "ERROR hotkeys unavailable: access denied (0x80070005)",
       [](const PlatformLayer& l) { return !l.hotkeys; }},
      {"UI Automation refused",
       [&](LoggedStart& s) { s.fake.input.automation->fail_start(refused); },
       "ERROR UI Automation unavailable: access denied (0x80070005)",
       [](const PlatformLayer& l) { return !l.uia; }},
      {"no speech",
       [&](LoggedStart& s) { s.speech->failure = OsError(0x80004005, "no audio device"); },
       " WARN speech unavailable: no audio device (0x80004005)",
       [](const PlatformLayer& l) { return !l.speaker; }},
  };
  for (const auto& c : cases) {
    log::Capture log;
    LoggedStart start(c.script != nullptr);
    if (c.script) c.script(start);
    const auto layer = start.start();
    ASSERT_EQ(log.lines().size(), 1u) << c.name;
    EXPECT_TRUE(log.lines()[0].ends_with(c.line)) << log.lines()[0];
    EXPECT_TRUE(c.missing(*layer)) << c.name;
    // Every other facility started, in order.
    EXPECT_EQ(start.log.names(), (std::vector<std::string>{"hook", "hotkeys", "uia", "speech"}))
        << c.name;
    const int present = (layer->hook ? 1 : 0) + (layer->hotkeys ? 1 : 0) + (layer->uia ? 1 : 0) +
                        (layer->speaker ? 1 : 0);
    EXPECT_EQ(present, 3) << c.name;
  }
}

TEST(StartInputPlatform, KeepsTheTokenStoreTheLanguagesTheProbeAndThePath) {
  FakePlatform fake({.ocr_languages = {"en-US", "de-DE"}, .capable_device = false});
  const auto layer = fake.start();
  ASSERT_TRUE(layer->token_store->write("device-token").has_value());
  EXPECT_TRUE(fake.secrets->stored("quarn.app/device").has_value());
  EXPECT_EQ(layer->ocr_language_cache, (std::vector<std::string>{"en-US", "de-DE"}));
  EXPECT_FALSE(layer->capable_device);
  EXPECT_EQ(layer->exe_path, "/opt/quarn/bin/quarn");
  {
    std::lock_guard lock(layer->save_chord_lock);
    EXPECT_EQ(layer->save_chord, "Ctrl+Alt+S");
  }
  EXPECT_TRUE(layer->hotkey_labels.empty());
  EXPECT_TRUE(layer->window_handles.empty());
}

TEST(StartInputPlatform, RunsWithNoFacilityAtAll) {
  log::Capture log;
  auto [events, receiver] = input_event_channel();
  const auto layer = start_input_platform(std::move(events), PlatformBackends{});
  EXPECT_FALSE(layer->hook || layer->hotkeys || layer->uia || layer->speaker);
  EXPECT_TRUE(installed_ocr_languages(*layer).empty());
  // One line per facility that could not start; the spell-check thread
  // reports its own failure whenever it gets to it, so its line may come
  // before or after the start returns.
  std::vector<std::string> start_lines;
  for (const std::string& line : log.lines()) {
    if (line.find("spell checking unavailable") == std::string::npos) start_lines.push_back(line);
  }
  EXPECT_EQ(start_lines.size(), 4u) << ::testing::PrintToString(log.lines());
}

TEST(InstalledOcrLanguages, AsksAgainWhileNoneIsInstalledAndThenKeepsTheList) {
  FakePlatform fake({.ocr_languages = {}});
  const auto layer = fake.start();
  EXPECT_TRUE(installed_ocr_languages(*layer).empty());
  fake.recognizer->installed = {"en-US"};
  EXPECT_EQ(installed_ocr_languages(*layer), std::vector<std::string>{"en-US"});
  fake.recognizer->installed = {"ja-JP"};
  EXPECT_EQ(installed_ocr_languages(*layer), std::vector<std::string>{"en-US"});
  refresh_ocr_languages(*layer);
  EXPECT_EQ(installed_ocr_languages(*layer), std::vector<std::string>{"ja-JP"});
}

TEST(SetWindowRect, PlacesAKnownWindowWithRoundedEdgesAndIgnoresAnUnknownOne) {
  Runtime runtime;
  shell::HeadlessShell shell(runtime);
  FakePlatform fake;
  const auto layer = fake.start();
  shell::WindowOptions options;
  options.page = "/toast.html";
  ASSERT_TRUE(shell.create_window("toast", options).has_value());
  layer->window_handles["toast"] = *shell.native_window_id("toast");

  set_window_rect(*layer, shell, "toast", {10.5, -20.5, 300.2, 56.4});
  set_window_rect(*layer, shell, "panel", {0, 0, 100, 100});  // no such window: nothing
  shell.pump();
  const auto* toast = shell.window("toast");
  EXPECT_EQ(toast->position, (shell::PhysicalPosition{11, -21}));
  EXPECT_EQ(toast->size, (shell::PhysicalSize{300, 57}));
  EXPECT_FALSE(shell.has_window("panel"));
}

TEST(OpenExternalUrl, OpensWebPagesAndTheLanguageSettingsAndRefusesTheRest) {
  FakePlatform fake;
  const auto layer = fake.start();
  EXPECT_TRUE(open_external_url(*layer, "https://quarn.app/upgrade").has_value());
  EXPECT_TRUE(open_external_url(*layer, "ms-settings:regionlanguage").has_value());
  EXPECT_EQ(open_external_url(*layer, "file:///etc/passwd").error(),
            "refusing to open a URL that is not a web or Settings page");
  EXPECT_EQ(fake.launcher->launched(),
            (std::vector<std::string>{"https://quarn.app/upgrade", "ms-settings:regionlanguage"}));
}

TEST(SpeakAloud, SpeaksWhenItCanLogsAFailureAndIsSilentWithoutASpeaker) {
  FakePlatform fake;
  const auto layer = fake.start();
  speak_aloud(*layer, "hello", "en");
  ASSERT_EQ(fake.speech->played().size(), 1u);
  EXPECT_EQ(fake.speech->played()[0].text, "hello");

  log::Capture log;
  fake.speech->fail_synthesis(OsError(0x80004005, "no voice"));
  speak_aloud(*layer, "hello", "en");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_TRUE(log.lines()[0].ends_with(" WARN speech failed: no voice (0x80004005)"));

  layer->speaker.reset();
  speak_aloud(*layer, "hello", "en");
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
}  // namespace quarn::app
