#include "quarn/app/model/hotkeys.hpp"

#include <gtest/gtest.h>

#include "quarn/app/model/platform.hpp"
#include "quarn/app/testing/flow_fixture.hpp"
#include "quarn/base/log.hpp"
#include "quarn/input/fake/hotkeys.hpp"

namespace quarn::app {
namespace {

using input::fake::chord_of;
using testing::FakePlatform;

TEST(RegisterHotkey, GivesEachOutcomeItsStatusAndLeavesNoStaleRegistration) {
  struct Case {
    const char* chord;
    HotkeyStatus status;
    bool registered;
  };
  const Case cases[] = {
      {"Ctrl+Alt+G", {"Ctrl+Alt+G", true, std::nullopt}, true},
      // The modifiers' order and spelling are fixed, a letter key is upper case.
      {"alt+ctrl+g", {"Ctrl+Alt+G", true, std::nullopt}, true},
      {"G", {"G", false, "G isn't a valid shortcut"}, false},
      {"", {"", false, " isn't a valid shortcut"}, false},
      {"Ctrl+Alt+A", {"Ctrl+Alt+A", false, "Ctrl+Alt+A is used by another app"}, false},
      {"Ctrl+Alt+F",
       {"Ctrl+Alt+F", false, "Ctrl+Alt+F couldn't be registered: the system said no (0x80004005)"},
       false},
      {"Ctrl+Alt+Foo",
       {"Ctrl+Alt+Foo", false,
        "Ctrl+Alt+Foo couldn't be registered: \"Foo\" is not a key Quarn can use in a shortcut"},
       false},
  };
  for (const auto& c : cases) {
    FakePlatform fake;
    fake.input.hotkeys->taken_by_other_app("Ctrl+Alt+A");
    fake.input.hotkeys->fail_registration(*chord_of("Ctrl+Alt+F"),
                                          OsError(os_codes::kFail, "the system said no"));
    auto layer = fake.start();
    // The id held another chord before: whatever happens, that one is gone.
    ASSERT_TRUE(register_hotkey(*layer, 1, "Ctrl+Shift+Q").registered);
    EXPECT_EQ(register_hotkey(*layer, 1, c.chord), c.status) << c.chord;
    const auto held = fake.input.hotkeys->registrations();
    EXPECT_EQ(held.contains(1), c.registered) << c.chord;
    EXPECT_EQ(layer->hotkey_labels.size(), c.registered ? 1u : 0u) << c.chord;
    if (c.registered) {
      EXPECT_EQ(held.at(1), *chord_of("Ctrl+Alt+G"));
    }
  }
}

TEST(RegisterHotkeys, RegistersThreeFromTheSettingsAndOnlyChecksTheSaveChord) {
  FakePlatform fake;
  fake.input.hotkeys->taken_by_other_app("Ctrl+Alt+T");
  auto layer = fake.start();
  core::GestureSettings gestures;
  const auto statuses = register_hotkeys(*layer, gestures);
  EXPECT_EQ(statuses.selection, (HotkeyStatus{"Ctrl+Alt+G", true, std::nullopt}));
  EXPECT_EQ(statuses.area, (HotkeyStatus{"Ctrl+Alt+A", true, std::nullopt}));
  EXPECT_EQ(statuses.screen,
            (HotkeyStatus{"Ctrl+Alt+T", false, "Ctrl+Alt+T is used by another app"}));
  EXPECT_EQ(statuses.save, (HotkeyStatus{"Ctrl+Alt+S", true, std::nullopt}));
  const auto held = fake.input.hotkeys->registrations();
  EXPECT_EQ(held.size(), 2u);
  EXPECT_FALSE(held.contains(input::kSaveHotkeyId));
  EXPECT_FALSE(held.contains(input::kTrialHotkeyId));

  gestures.save_hotkey = "Ctrl+Alt+T";
  EXPECT_EQ(register_hotkeys(*layer, gestures).save,
            (HotkeyStatus{"Ctrl+Alt+T", false, "Ctrl+Alt+T is used by another app"}));
}

TEST(RegisterHotkeys, WithoutAHotkeyThreadEveryShortcutSaysItIsUnavailable) {
  log::Capture log;
  FakePlatform fake;
  fake.input.hotkeys->fail_start(OsError(os_codes::kFail, "no window"));
  auto layer = fake.start();
  ASSERT_FALSE(layer->hotkeys.has_value());
  const auto statuses = register_hotkeys(*layer, core::GestureSettings{});
  for (const auto& [status, chord] :
       {std::pair{statuses.selection, "Ctrl+Alt+G"}, std::pair{statuses.area, "Ctrl+Alt+A"},
        std::pair{statuses.screen, "Ctrl+Alt+T"}, std::pair{statuses.save, "Ctrl+Alt+S"}}) {
    EXPECT_EQ(status, (HotkeyStatus{chord, false, std::string(kHotkeysUnavailable)}));
  }
  // Nothing can be tested, so a chord is not refused.
  EXPECT_EQ(record_hotkey(*layer, "Ctrl+Alt+Z"), std::nullopt);
  EXPECT_EQ(record_hotkey(*layer, "Z"), "Z isn't a valid shortcut");
  set_save_hotkey_registered(*layer, false);  // does nothing, and nothing breaks
}

TEST(RecordHotkey, AcceptsTheProgramsOwnChordsWithoutATrialAndTestsOthers) {
  FakePlatform fake;
  auto layer = fake.start();
  ASSERT_TRUE(register_hotkey(*layer, 1, "Ctrl+Alt+G").registered);
  // A trial registration of this chord would fail now; it is not made.
  fake.input.hotkeys->taken_by_other_app("Ctrl+Alt+G");
  EXPECT_EQ(record_hotkey(*layer, "alt+CTRL+g"), std::nullopt);

  fake.input.hotkeys->taken_by_other_app("Ctrl+Shift+X");
  EXPECT_EQ(record_hotkey(*layer, "Ctrl+Shift+X"), "Ctrl+Shift+X is used by another app");
  EXPECT_EQ(record_hotkey(*layer, "Ctrl+Shift+Y"), std::nullopt);
  EXPECT_EQ(record_hotkey(*layer, "Shift"), "Shift isn't a valid shortcut");
  EXPECT_FALSE(fake.input.hotkeys->registrations().contains(input::kTrialHotkeyId));
}

TEST(SaveHotkey, IsRegisteredFromTheSaveChordAndReleasedWithItsLabel) {
  FakePlatform fake;
  auto layer = fake.start();
  {
    std::lock_guard lock(layer->save_chord_lock);
    layer->save_chord = "Ctrl+Shift+S";
  }
  set_save_hotkey_registered(*layer, true);
  EXPECT_EQ(fake.input.hotkeys->registrations().at(input::kSaveHotkeyId),
            *chord_of("Ctrl+Shift+S"));
  EXPECT_EQ(layer->hotkey_labels, (std::vector<HotkeyLabel>{{3, "Ctrl+Shift+S"}}));
  set_save_hotkey_registered(*layer, false);
  EXPECT_FALSE(fake.input.hotkeys->registrations().contains(input::kSaveHotkeyId));
  EXPECT_TRUE(layer->hotkey_labels.empty());
}

TEST(HotkeyRecording, ReleasesEveryShortcutThenRegistersThemAgainFromTheSettings) {
  testing::FlowFixture fixture;
  auto& receiver = fixture.events;
  PlatformLayer& layer = *fixture.state->platform;
  auto& hotkeys = *fixture.fake.input.hotkeys;
  const HotkeyStatuses before = register_hotkeys(layer, core::GestureSettings{});
  fixture.state->hotkeys = before;
  fixture.flow->panel_up = true;
  set_save_hotkey_registered(layer, true);

  set_hotkey_recording(*fixture.state, true);
  for (const char* chord : {"Ctrl+Alt+G", "Ctrl+Alt+A", "Ctrl+Alt+T", "Ctrl+Alt+S"}) {
    EXPECT_FALSE(hotkeys.press(chord)) << chord;
  }
  EXPECT_FALSE(receiver.try_recv().has_value());
  EXPECT_TRUE(layer.hotkey_labels.empty());
  EXPECT_EQ(fixture.state->hotkeys, before);  // kept while recording

  core::Settings settings;
  settings.gestures.area_hotkey = "Ctrl+Shift+A";
  fixture.set_settings(settings);
  set_hotkey_recording(*fixture.state, false);
  EXPECT_EQ(fixture.state->hotkeys->area, (HotkeyStatus{"Ctrl+Shift+A", true, std::nullopt}));
  EXPECT_TRUE(hotkeys.press("Ctrl+Shift+A"));
  EXPECT_EQ(receiver.try_recv(), InputEvent::hotkey(HotkeyAction::Area));
  // The panel is up, so the save shortcut is back too.
  EXPECT_TRUE(hotkeys.press("Ctrl+Alt+S"));
  EXPECT_EQ(receiver.try_recv(), InputEvent::hotkey(HotkeyAction::Save));
}

TEST(HotkeyStatuses, AnEmptyCacheRegistersAgainAndStaysEmpty) {
  testing::FlowFixture fixture;
  EXPECT_FALSE(fixture.state->hotkeys.has_value());
  const auto statuses = hotkey_statuses(*fixture.state);
  EXPECT_TRUE(statuses.selection.registered);
  EXPECT_EQ(fixture.fake.input.hotkeys->registrations().size(), 3u);
  EXPECT_FALSE(fixture.state->hotkeys.has_value());

  HotkeyStatuses cached;
  cached.area.error = "kept";
  fixture.state->hotkeys = cached;
  EXPECT_EQ(hotkey_statuses(*fixture.state), cached);
}

}  // namespace
}  // namespace quarn::app
