#include "quarn/input/hotkeys.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/testing/send_pause.hpp"
#include "quarn/base/windows_status.hpp"
#include "quarn/core/chord.hpp"
#include "quarn/input/fake/hotkeys.hpp"

namespace quarn::input {
namespace {

using ::testing::ElementsAre;

struct KeyCase {
  std::string key;
  std::optional<std::uint32_t> vk;
};

class KeyName : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyName, MapsToItsVirtualKey) {
  EXPECT_EQ(parse_key_name(GetParam().key), GetParam().vk) << GetParam().key;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyName,
    ::testing::Values(
        KeyCase{"a", 0x41}, KeyCase{"A", 0x41}, KeyCase{"z", 0x5A}, KeyCase{"7", 0x37},
        KeyCase{"F1", 0x70}, KeyCase{"f1", 0x70}, KeyCase{"F24", 0x87}, KeyCase{"f01", 0x70},
        KeyCase{"f+1", 0x70}, KeyCase{"F25", std::nullopt}, KeyCase{"f0", std::nullopt},
        KeyCase{"f-1", std::nullopt}, KeyCase{"f++1", std::nullopt},
        KeyCase{"f99999999999", std::nullopt}, KeyCase{"num0", 0x60}, KeyCase{"NUM9", 0x69},
        KeyCase{"num10", std::nullopt}, KeyCase{"Esc", 0x1B}, KeyCase{"ESCAPE", 0x1B},
        KeyCase{"PgDn", 0x22}, KeyCase{"pagedown", 0x22}, KeyCase{"PageUp", 0x21},
        KeyCase{"Up", 0x26}, KeyCase{"Down", 0x28}, KeyCase{"Left", 0x25}, KeyCase{"Right", 0x27},
        KeyCase{"Tab", 0x09}, KeyCase{"Insert", 0x2D}, KeyCase{"ins", 0x2D},
        KeyCase{"Delete", 0x2E}, KeyCase{"del", 0x2E}, KeyCase{"Home", 0x24}, KeyCase{"End", 0x23},
        KeyCase{"Space", 0x20}, KeyCase{"Enter", 0x0D}, KeyCase{"return", 0x0D},
        KeyCase{"Pause", 0x13}, KeyCase{"Backspace", 0x08}, KeyCase{"PrintScreen", 0x2C},
        // The punctuation keys the shortcut recorder names.
        KeyCase{"`", 0xC0}, KeyCase{"-", 0xBD}, KeyCase{"=", 0xBB}, KeyCase{"[", 0xDB},
        KeyCase{"]", 0xDD}, KeyCase{"\\", 0xDC}, KeyCase{";", 0xBA}, KeyCase{"'", 0xDE},
        KeyCase{",", 0xBC}, KeyCase{".", 0xBE}, KeyCase{"/", 0xBF},
        // Unknown.
        KeyCase{"\xC3\xA9", std::nullopt}, KeyCase{"+", std::nullopt}, KeyCase{"", std::nullopt},
        KeyCase{"page down", std::nullopt}, KeyCase{" a", std::nullopt},
        KeyCase{"Foo", std::nullopt}));

TEST(HotkeyModifiers, AddNoRepeatToTheChordsFlags) {
  core::KeyChord chord{.key = "G", .ctrl = true, .alt = true};
  EXPECT_EQ(hotkey_modifiers(chord), 0x4003u);
  chord = {.key = "K", .shift = true, .win = true};
  EXPECT_EQ(hotkey_modifiers(chord), 0x400Cu);
}

TEST(HotkeyError, DisplayTexts) {
  EXPECT_EQ(HotkeyError::already_registered().display(),
            "this shortcut is already used by another app");
  EXPECT_EQ(HotkeyError::id_out_of_range(0xC000).display(),
            "hotkey id 0xc000 is outside the application range 0..=0xBFFF");
  EXPECT_EQ(HotkeyError::thread_stopped().display(), "the hotkey thread has stopped");
  EXPECT_EQ(HotkeyError::unknown_key("Foo").display(),
            "\"Foo\" is not a key Quarn can use in a shortcut");
  EXPECT_EQ(HotkeyError::os(OsError(0x80070005)).display(), "0x80070005");
}

class HotkeyThread : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = HotkeyThreadHandle::start(hotkeys, [this](HotkeyAction action) {
      std::lock_guard lock(mutex);
      actions.push_back(action);
    });
    ASSERT_TRUE(started) << started.error().display();
    handle.emplace(std::move(*started));
  }

  Result<void, HotkeyError> register_(std::uint16_t id, std::string_view chord) {
    return handle->register_(id, *core::parse_hotkey_chord(chord));
  }
  std::vector<HotkeyAction> delivered() {
    std::lock_guard lock(mutex);
    return actions;
  }

  std::shared_ptr<fake::FakeHotkeys> hotkeys = std::make_shared<fake::FakeHotkeys>();
  std::optional<HotkeyThreadHandle> handle;
  std::mutex mutex;
  std::vector<HotkeyAction> actions;
};

TEST_F(HotkeyThread, PressesOfTheFourIdsReachTheCallbackAsTheirActions) {
  ASSERT_TRUE(register_(kSelectionHotkeyId, "Ctrl+Alt+G"));
  ASSERT_TRUE(register_(kAreaHotkeyId, "Ctrl+Alt+A"));
  ASSERT_TRUE(register_(kSaveHotkeyId, "Ctrl+Alt+S"));
  ASSERT_TRUE(register_(kScreenHotkeyId, "Ctrl+Alt+T"));
  ASSERT_TRUE(register_(kTrialHotkeyId, "Ctrl+Alt+X"));
  EXPECT_EQ(hotkeys->registrations().at(kSelectionHotkeyId),
            (fake::Chord{kModControl | kModAlt | kModNoRepeat, 0x47}));
  for (std::string_view chord : {"Ctrl+Alt+S", "Ctrl+Alt+T", "Ctrl+Alt+G", "Ctrl+Alt+A"}) {
    EXPECT_TRUE(hotkeys->press(chord)) << chord;
  }
  EXPECT_TRUE(hotkeys->press("Ctrl+Alt+X"));  // registered, but 99 is no shortcut
  EXPECT_FALSE(hotkeys->press("Ctrl+Alt+Q"));
  EXPECT_THAT(delivered(), ElementsAre(HotkeyAction::Save, HotkeyAction::Screen,
                                       HotkeyAction::Selection, HotkeyAction::Area));
}

TEST_F(HotkeyThread, AChordOfAnotherAppIsAlreadyRegisteredAndLeavesTheIdFree) {
  ASSERT_TRUE(register_(kSelectionHotkeyId, "Ctrl+Alt+G"));
  hotkeys->taken_by_other_app("Ctrl+Alt+L");
  auto taken = register_(kSelectionHotkeyId, "Ctrl+Alt+L");
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().kind(), HotkeyError::Kind::AlreadyRegistered);
  EXPECT_FALSE(hotkeys->registrations().contains(kSelectionHotkeyId));
  EXPECT_FALSE(hotkeys->press("Ctrl+Alt+G"));  // the earlier chord is gone too
}

TEST_F(HotkeyThread, RegisteringAnIdAgainReplacesItsChord) {
  ASSERT_TRUE(register_(kAreaHotkeyId, "Ctrl+Alt+A"));
  ASSERT_TRUE(register_(kAreaHotkeyId, "Ctrl+Shift+A"));
  EXPECT_FALSE(hotkeys->press("Ctrl+Alt+A"));
  EXPECT_TRUE(hotkeys->press("Ctrl+Shift+A"));
}

TEST_F(HotkeyThread, ThePlatformsOtherFailuresComeBackAsOs) {
  hotkeys->fail_registration(*fake::chord_of("Ctrl+Alt+F12"),
                             OsError(os_codes::kFail, "the keyboard has no such key"));
  auto failed = register_(kScreenHotkeyId, "Ctrl+Alt+F12");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "the keyboard has no such key (0x80004005)");
}

TEST_F(HotkeyThread, BadIdsAndUnknownKeysAreRefusedBeforeAnythingIsSent) {
  auto high = register_(0xC000, "Ctrl+Alt+G");
  ASSERT_FALSE(high);
  EXPECT_EQ(high.error().kind(), HotkeyError::Kind::IdOutOfRange);
  EXPECT_TRUE(register_(0xBFFF, "Ctrl+Alt+G"));
  auto unknown = handle->register_(kSelectionHotkeyId, {.key = "Foo", .ctrl = true});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().display(), "\"Foo\" is not a key Quarn can use in a shortcut");
  EXPECT_EQ(hotkeys->registrations().size(), 1u);
}

TEST_F(HotkeyThread, UnregisteringAnUnknownIdSucceeds) {
  EXPECT_TRUE(handle->unregister(42));
  ASSERT_TRUE(register_(kSaveHotkeyId, "Ctrl+Alt+S"));
  EXPECT_TRUE(handle->unregister(kSaveHotkeyId));
  EXPECT_TRUE(hotkeys->registrations().empty());
}

TEST_F(HotkeyThread, ReleasingTheHandleUnregistersEverything) {
  ASSERT_TRUE(register_(kSelectionHotkeyId, "Ctrl+Alt+G"));
  ASSERT_TRUE(register_(kAreaHotkeyId, "Ctrl+Alt+A"));
  handle.reset();
  EXPECT_TRUE(hotkeys->registrations().empty());
}

TEST_F(HotkeyThread, ReleasingTheHandleWaitsForACallerStillInsideItsSend) {
  Result<void, HotkeyError> registered = fail(HotkeyError::thread_stopped());
  quarn::testing::SendPause pause;
  std::thread caller([&, &thread = *handle] {
    registered = thread.register_(kAreaHotkeyId, *core::parse_hotkey_chord("Ctrl+Alt+A"));
  });
  pause.wait_until_held();
  auto release = std::async(std::launch::async, [&] { handle.reset(); });
  EXPECT_TRUE(quarn::testing::still_waiting(release)) << "released under a caller";
  pause.let_go();
  release.get();
  caller.join();
  EXPECT_TRUE(registered) << registered.error().display();
  EXPECT_TRUE(hotkeys->registrations().empty()) << "the release unregisters it again";
}

TEST_F(HotkeyThread, AfterTheThreadEndedRequestsReportItWithoutBlocking) {
  ASSERT_TRUE(register_(kSelectionHotkeyId, "Ctrl+Alt+G"));
  hotkeys->end_loop();
  // Whether the request is refused at once or dropped unanswered with the
  // channel, the answer is the same.
  auto registered = register_(kAreaHotkeyId, "Ctrl+Alt+A");
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().kind(), HotkeyError::Kind::ThreadStopped);
  auto late = handle->unregister(kSelectionHotkeyId);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().display(), "the hotkey thread has stopped");
  EXPECT_TRUE(hotkeys->registrations().empty());
}

TEST(HotkeyThreadStart, AFailedWindowIsTheStartError) {
  auto hotkeys = std::make_shared<fake::FakeHotkeys>();
  hotkeys->fail_start(OsError(hresult_from_win32(1410), "RegisterClassExW failed"));
  auto handle = HotkeyThreadHandle::start(hotkeys, [](HotkeyAction) {});
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().display(), "RegisterClassExW failed (0x80070582)");
}

}  // namespace
}  // namespace quarn::input
