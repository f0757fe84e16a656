/*
 * Feeds scripted key, mouse and timer records to a GestureRecogniser and checks which events come
 * out, in which order and with what position and time. Driver stamps the records from the host's
 * millisecond tick, which moves when a test waits, and fires due timers on the way. The recogniser
 * calls back into TestHost for key state, cursor and timers, so a test can make those fail or run
 * early. Simple press sequences are rows of one parameterised table; cases that need positions,
 * commands or failures have tests of their own.
 */
#include "quarn/input/gesture.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/windows_status.hpp"
#include "quarn/core/settings.hpp"
#include "quarn/input/keys.hpp"

namespace quarn::input {
namespace {

using ::testing::ElementsAre;
using Kind = HookEventKind;

// A host whose timers fire when the driver lets time pass (optionally a few
// milliseconds early, as thread timers may).
struct TestHost final : GestureHost {
  // The key state the recogniser is told about. Driver changes it after delivering a record, not
  // before.
  std::set<std::uint32_t> keys_down;
  std::optional<Point> cursor = Point{500, 300};
  bool timers_fail = false;
  std::uint32_t early_ms = 0;
  std::uint32_t tick = 1000;
  std::map<TimerId, std::uint32_t> due;  // timer -> tick
  TimerId next = 1;

  bool is_key_down(std::uint32_t vk) override { return keys_down.contains(vk); }
  std::optional<Point> cursor_position() override { return cursor; }
  // The timer is due early_ms before its time but not before now: at tick 1000 with 10 ms early, a
  // delay of 400 is due at 1390 and a delay of 5 at 1000. The failure is Win32 error 1400, which
  // as an HRESULT reads 0x80070578.
  Result<TimerId, OsError> set_timer(std::uint32_t delay) override {
    if (timers_fail) return fail(OsError(hresult_from_win32(1400)));
    due[next] = tick + delay - std::min(early_ms, delay);
    // Ids count upwards and are not reused, so a killed timer cannot be confused with a later one.
    return next++;
  }
  void kill_timer(TimerId timer) override { due.erase(timer); }
  std::uint32_t tick_count() override { return tick; }
};

// Drives a recogniser with records stamped by a millisecond clock.
class Driver {
 public:
  explicit Driver(GestureConfig config = {}, std::uint32_t start_tick = 1000)
      : recogniser_(config, host_) {
    host_.tick = start_tick;
  }

  // The record goes in before the key is marked as down, as with a low-level keyboard hook on
  // Windows, which runs before the key state changes. A recogniser that asks about the same key
  // still sees it up.
  void down(std::uint32_t vk, std::uint32_t flags = 0, std::uint64_t extra = 0) {
    key({vk, flags, host_.tick, extra});
    host_.keys_down.insert(vk);
  }
  // In the same way a key still counts as down while its own release is handled.
  void up(std::uint32_t vk, std::uint32_t flags = 0, std::uint64_t extra = 0) {
    key({vk, flags | kKeyUp, host_.tick, extra});
    host_.keys_down.erase(vk);
  }
  void mouse(std::uint32_t message, Point point) {
    keep(recogniser_.mouse({message, point, host_.tick}, stamp()));
  }
  // Moves the clock forward, stopping at the timers due on the way, earliest first. A timer due
  // exactly at the end still fires: wait(400) from tick 1000 runs one due at 1400.
  void wait(std::uint32_t ms) {
    const std::uint32_t until = host_.tick + ms;
    while (true) {
      auto next = host_.due.end();
      for (auto it = host_.due.begin(); it != host_.due.end(); ++it) {
        // The signed differences keep the order right when the 32-bit tick wraps. With until at 44
        // and a timer due at 0xFFFFFFF0 the difference is 60, so it is due, although a plain
        // comparison would put it far in the future.
        if (static_cast<std::int32_t>(until - it->second) >= 0 &&
            (next == host_.due.end() || static_cast<std::int32_t>(next->second - it->second) > 0)) {
          next = it;
        }
      }
      if (next == host_.due.end()) break;
      // The clock stands at the due time during the call, so the event's timestamp and a timer set
      // from there count from that moment.
      host_.tick = next->second;
      // The entry is not erased here. The recogniser has to kill the timer that fired, or the loop
      // would pick the same one again.
      keep(recogniser_.timer(next->first, stamp()));
    }
    host_.tick = until;
  }
  void command(const HookCommand& command) { recogniser_.command(command); }

  std::vector<Kind> kinds() const {
    std::vector<Kind> kinds;
    for (const HookEvent& event : events_) kinds.push_back(event.kind);
    return kinds;
  }
  const std::vector<HookEvent>& events() const { return events_; }
  TestHost& host() { return host_; }
  GestureRecogniser& recogniser() { return recogniser_; }

 private:
  void key(const KeyRecord& record) { keep(recogniser_.key(record, stamp())); }
  // Derived from the tick, so a press at the default start of 1000 held for 400 ms gives an event
  // stamped 1400 ms.
  MonotonicTime stamp() const { return MonotonicTime{} + std::chrono::milliseconds(host_.tick); }
  void keep(const GestureEvents& produced) {
    for (const HookEvent& event : produced) events_.push_back(event);
  }

  // Has to stay above recogniser_, whose constructor is given the host and so needs it built
  // first.
  TestHost host_;
  GestureRecogniser recogniser_;
  std::vector<HookEvent> events_;
};

// A scripted press sequence and the events it must give.
struct Step {
  enum Op { Down, Up, Wait, Click } op;
  std::uint32_t value = 0;
  std::uint32_t flags = 0;
};
Step down(std::uint32_t vk, std::uint32_t flags = 0) {
  return {Step::Down, vk, flags};
}
Step up(std::uint32_t vk, std::uint32_t flags = 0) {
  return {Step::Up, vk, flags};
}
Step wait(std::uint32_t ms) {
  return {Step::Wait, ms};
}
Step click() {
  return {Step::Click};
}

struct Script {
  std::string name;
  GestureConfig config;
  std::vector<Step> steps;
  std::vector<Kind> expected;
  // A start near the top of the range makes the tick wrap during the press: 0xFFFFFF00 plus 300 is
  // 44, and the unsigned difference of the two is 300 again.
  std::uint32_t start_tick = 1000;
};

// Without the area hold a long press gives no event, which lets a script test the tap limit by
// itself.
constexpr GestureConfig kNoHold{.area_hold_enabled = false};
constexpr GestureConfig kRightOnly{.right_ctrl_only = true, .area_hold_enabled = false};
constexpr GestureConfig kDouble{.double_tap = true, .area_hold_enabled = false};

// Compares the kinds of events alone, so the fixed position of a click does not matter.
class GestureScript : public ::testing::TestWithParam<Script> {};

TEST_P(GestureScript, GivesTheExpectedEvents) {
  const Script& script = GetParam();
  Driver driver(script.config, script.start_tick);
  for (const Step& step : script.steps) {
    switch (step.op) {
      case Step::Down:
        driver.down(step.value, step.flags);
        break;
      case Step::Up:
        driver.up(step.value, step.flags);
        break;
      case Step::Wait:
        driver.wait(step.value);
        break;
      case Step::Click:
        driver.mouse(mouse::kLeftDown, {1, 2});
        break;
    }
  }
  EXPECT_EQ(driver.kinds(), script.expected);
}

// Short names keep the table rows readable; tests further down use them too.
const std::uint32_t L = vk::kLControl;
const std::uint32_t R = vk::kRControl;

// The tap limit is inclusive: 400 ms is a tap and 401 ms is not, but with the hold enabled 400 ms
// is already a hold. Another key, the other Ctrl or a click spoils a press, while the release of a
// key pressed earlier does not. For double taps a pause of 300 ms is accepted and one of 450 ms is
// not; the late tap then counts as the first of a new pair, and a spoiled press throws the waiting
// tap away.
INSTANTIATE_TEST_SUITE_P(
    Presses, GestureScript,
    ::testing::Values(
        Script{"QuickLeftCtrlTaps", {}, {down(L), wait(100), up(L)}, {Kind::Tap}},
        Script{"TapsAreSilentWithHoverOff",
               {.hover_enabled = false, .area_hold_enabled = false},
               {down(L), wait(100), up(L)},
               {}},
        Script{"ExactlyTheTapLimitStillTaps", kNoHold, {down(L), wait(400), up(L)}, {Kind::Tap}},
        Script{"OneMillisecondLongerIsNothing", kNoHold, {down(L), wait(401), up(L)}, {}},
        Script{"RightOnlyIgnoresTheLeftKey", kRightOnly, {down(L), wait(50), up(L)}, {}},
        Script{"RightOnlyTaps", kRightOnly, {down(R), wait(50), up(R)}, {Kind::Tap}},
        Script{"RightOnlyWithLeftHeldIsBlocked",
               kRightOnly,
               {down(L), down(R), wait(50), up(R), up(L)},
               {}},
        Script{"ExtendedGenericCtrlIsTheRightKey",
               kRightOnly,
               {down(vk::kControl, kKeyExtended), wait(50), up(vk::kControl, kKeyExtended)},
               {Kind::Tap}},
        Script{"PlainGenericCtrlIsTheLeftKey",
               kRightOnly,
               {down(vk::kControl), wait(50), up(vk::kControl)},
               {}},
        Script{"ShiftHeldBeforeCtrlBlocksThePress",
               kNoHold,
               {down(vk::kLShift), down(L), wait(50), up(L), up(vk::kLShift)},
               {}},
        Script{"ShiftDuringThePressSpoilsIt",
               kNoHold,
               {down(L), down(vk::kLShift), up(vk::kLShift), up(L)},
               {}},
        Script{"CtrlCIsNoTap", kNoHold, {down(L), down(vk::kC), up(vk::kC), up(L)}, {}},
        Script{"AnOrdinaryKeyUpDoesNotSpoil",
               kNoHold,
               {down(vk::kC), down(L), up(vk::kC), wait(50), up(L)},
               {Kind::Tap}},
        Script{"TheOtherCtrlKeySpoils", kNoHold, {down(L), down(R), up(R), up(L)}, {}},
        Script{"AutoRepeatOfTheTriggerChangesNothing",
               kNoHold,
               {down(L), wait(50), down(L), wait(50), down(L), up(L)},
               {Kind::Tap}},
        Script{"AClickSpoilsThePress", kNoHold, {down(L), click(), up(L)}, {}},
        Script{
            "HoldThenRelease", {}, {down(L), wait(400), up(L)}, {Kind::Hold, Kind::HoldReleased}},
        Script{"AKeyEndsAHold",
               {},
               {down(L), wait(450), down(vk::kC), up(vk::kC), up(L)},
               {Kind::Hold, Kind::HoldReleased}},
        Script{"DoubleTapWithinTheWindow",
               kDouble,
               {down(L), wait(50), up(L), wait(300), down(L), wait(50), up(L)},
               {Kind::Tap}},
        Script{"DoubleTapTooFarApart",
               kDouble,
               {down(L), wait(50), up(L), wait(450), down(L), wait(50), up(L)},
               {}},
        Script{"ALateSecondTapStartsAFreshPair",
               kDouble,
               {down(L), wait(50), up(L), wait(450), down(L), wait(50), up(L), wait(200), down(L),
                wait(50), up(L)},
               {Kind::Tap}},
        Script{"ASpoiledPressCancelsTheWaitingTap",
               kDouble,
               {down(L), wait(50), up(L), down(L), down(vk::kC), up(vk::kC), up(L), down(L),
                wait(50), up(L)},
               {}},
        Script{"APressAcrossTheClockWrapIsATap",
               kNoHold,
               {down(L), wait(300), up(L)},
               {Kind::Tap},
               0xFFFFFF00},
        Script{"ALongPressAcrossTheClockWrapIsNot",
               kNoHold,
               {down(L), wait(500), up(L)},
               {},
               0xFFFFFF00}),
    [](const auto& info) { return info.param.name; });

// The host's cursor is asked first, and the last mouse record serves when that query fails. The
// second press begins at tick 1100, so its hold is stamped 1500. The move itself gives no event,
// since the pointer is not watched.
TEST(Gesture, TapAndHoldCarryThePointerPositionOrTheLastMouseRecord) {
  Driver driver;
  driver.host().cursor = Point{120, 80};
  driver.down(L);
  driver.wait(100);
  driver.up(L);
  driver.mouse(mouse::kMove, {7, 9});
  driver.host().cursor.reset();  // the cursor query fails now
  driver.down(L);
  driver.wait(400);
  ASSERT_THAT(driver.kinds(), ElementsAre(Kind::Tap, Kind::Hold));
  EXPECT_EQ(driver.events()[0].position, (Point{120, 80}));
  EXPECT_EQ(driver.events()[1].position, (Point{7, 9}));
  EXPECT_EQ(driver.events()[1].timestamp, MonotonicTime{} + std::chrono::milliseconds(1500));
}

TEST(Gesture, AnEarlyTimerIsExaminedAgainUntilTheHoldIsDue) {
  Driver driver;
  driver.host().early_ms = 10;
  driver.down(L);
  driver.wait(395);
  EXPECT_TRUE(driver.kinds().empty());
  // Runs on to tick 1415, but the hold must carry the moment it became due, 1400.
  driver.wait(20);
  ASSERT_THAT(driver.kinds(), ElementsAre(Kind::Hold));
  // 390 ms (too early), 395 ms (still early), then 400 ms: the hold.
  EXPECT_EQ(driver.events()[0].timestamp, MonotonicTime{} + std::chrono::milliseconds(1000 + 400));
}

TEST(Gesture, AClickDuringAHoldGivesPointerDownBeforeHoldReleased) {
  Driver driver;
  // The watch is what makes the click itself an event. Both the click and the end of the hold then
  // carry the position of the click.
  driver.command(HookCommand::set_pointer_watch(true));
  driver.down(L);
  driver.wait(400);
  driver.mouse(mouse::kLeftDown, {33, 44});
  driver.up(L);  // the hold has ended already: nothing more
  ASSERT_THAT(driver.kinds(), ElementsAre(Kind::Hold, Kind::PointerDown, Kind::HoldReleased));
  EXPECT_EQ(driver.events()[1].position, (Point{33, 44}));
  EXPECT_EQ(driver.events()[2].position, (Point{33, 44}));
}

// The press is made with the right Ctrl, which stays a valid trigger under right_ctrl_only. The
// hold therefore ends because the configuration changed, not because the key stopped counting. No
// HoldReleased is expected.
TEST(Gesture, CommandsThatChangeThePressEndAHoldSilently) {
  const HookCommand resets[] = {
      HookCommand::set_enabled(false),
      HookCommand::configure({.double_tap = true}),
      HookCommand::configure({.area_hold_enabled = false}),
      HookCommand::configure({.right_ctrl_only = true}),
  };
  for (const HookCommand& reset : resets) {
    Driver driver;
    driver.down(R);
    driver.wait(400);
    driver.command(reset);
    driver.up(R);
    // Gives a timer left running by the reset the time to show itself as a second hold.
    driver.wait(400);
    EXPECT_THAT(driver.kinds(), ElementsAre(Kind::Hold));
    EXPECT_TRUE(driver.host().due.empty());
  }
}

// These commands repeat values already in force or touch the pointer watch alone, so the press
// begun before them still ends as a tap.
TEST(Gesture, CommandsThatChangeNothingLeaveAPressAlone) {
  const HookCommand keeps[] = {
      HookCommand::configure({}),
      HookCommand::set_enabled(true),
      HookCommand::configure({.hover_enabled = true, .area_hold_enabled = true}),
      HookCommand::set_pointer_watch(true),
  };
  for (const HookCommand& keep : keeps) {
    Driver driver;
    driver.down(L);
    driver.wait(100);
    driver.command(keep);
    driver.up(L);
    EXPECT_THAT(driver.kinds(), ElementsAre(Kind::Tap));
  }
}

TEST(Gesture, TurningHoverOffAloneKeepsThePressButSilencesItsTap) {
  Driver driver;
  driver.down(L);
  driver.command(HookCommand::configure({.hover_enabled = false}));
  driver.wait(400);
  // Had the command reset the press, no hold would come after the 400 ms.
  EXPECT_THAT(driver.kinds(), ElementsAre(Kind::Hold));  // the hold does not depend on hover
}

TEST(Gesture, WhilePausedNothingButEscapeIsRecognised) {
  Driver driver;
  driver.command(HookCommand::set_pointer_watch(true));
  driver.command(HookCommand::set_enabled(false));
  driver.down(L);
  driver.wait(500);
  driver.up(L);
  driver.mouse(mouse::kLeftDown, {1, 1});
  driver.down(vk::kEscape);
  driver.up(vk::kEscape);
  // Pausing silences the Ctrl press, which gives neither tap nor hold. The pointer watch is a
  // separate switch and still on, so the click is reported as well as Escape.
  EXPECT_THAT(driver.kinds(), ElementsAre(Kind::PointerDown, Kind::Escape));
}

// The moves come at ticks 1000, 1010 and 1016: the second is dropped, the third passes because
// exactly 16 ms have gone by since the last one reported. Wheel and button events are not held
// back, even within the same millisecond.
TEST(Gesture, PointerEventsOnlyWhileWatchedAndMovesAtMostEvery16Milliseconds) {
  Driver driver;
  driver.mouse(mouse::kMove, {1, 1});
  driver.mouse(mouse::kWheel, {1, 1});
  driver.mouse(mouse::kRightDown, {1, 1});
  EXPECT_TRUE(driver.kinds().empty());

  driver.command(HookCommand::set_pointer_watch(true));
  driver.mouse(mouse::kMove, {2, 2});
  driver.wait(10);
  driver.mouse(mouse::kMove, {3, 3});  // too soon
  driver.wait(6);
  driver.mouse(mouse::kMove, {4, 4});
  driver.mouse(mouse::kHorizontalWheel, {5, 5});
  driver.mouse(mouse::kExtraDown, {6, 6});
  driver.mouse(mouse::kLeftUp, {7, 7});  // button-ups give nothing
  EXPECT_THAT(driver.kinds(),
              ElementsAre(Kind::PointerMoved, Kind::PointerMoved, Kind::Wheel, Kind::PointerDown));
  EXPECT_EQ(driver.events()[1].position, (Point{4, 4}));
}

// The recogniser follows Escape even before the watch starts, so the repeat of a key already held
// is not taken for a new press. After its release, one press with two repeats gives the single
// event.
TEST(Gesture, EscapeIsReportedOncePerPhysicalPress) {
  Driver driver;
  driver.down(vk::kEscape);  // already down when the watch starts
  driver.command(HookCommand::set_pointer_watch(true));
  driver.down(vk::kEscape);  // its auto-repeat
  driver.up(vk::kEscape);
  driver.down(vk::kEscape);
  driver.down(vk::kEscape);
  driver.down(vk::kEscape);
  driver.up(vk::kEscape);
  driver.down(vk::kEscape, 0, kInputMarker);  // the program's own
  EXPECT_THAT(driver.kinds(), ElementsAre(Kind::Escape));
}

// The marker travels in the extra value of a record. Without it the C inside the press would spoil
// the tap, as in the CtrlCIsNoTap row.
TEST(Gesture, TheProgramsOwnKeystrokesAreInvisible) {
  Driver driver({.area_hold_enabled = false});
  // Injected Ctrl never arms a press.
  driver.down(L, 0, kInputMarker);
  driver.wait(50);
  driver.up(L, 0, kInputMarker);
  // An injected copy keystroke inside the user's press does not spoil it.
  driver.down(L);
  driver.down(vk::kC, 0, kInputMarker);
  driver.up(vk::kC, 0, kInputMarker);
  driver.wait(50);
  driver.up(L);
  EXPECT_THAT(driver.kinds(), ElementsAre(Kind::Tap));
}

TEST(Gesture, ForegroundChangesNameTheWindowAndIgnoreNone) {
  TestHost host;
  GestureRecogniser recogniser({}, host);
  // Window 0 stands for no foreground window and gives no event.
  EXPECT_TRUE(recogniser.foreground(0, {}).empty());
  GestureEvents events = recogniser.foreground(0x1234, {});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, Kind::ForegroundChanged);
  EXPECT_EQ(events[0].window, 0x1234u);
}

TEST(Gesture, AFailedTimerIsLoggedAndThePressCanStillTap) {
  // Created before the driver, so that the message logged during the key press is caught.
  log::Capture capture;
  Driver driver;
  driver.host().timers_fail = true;
  // The hold is enabled by default, so this press asks for a timer and is refused. The tap is
  // judged by the time between the records and needs no timer.
  driver.down(L);
  driver.wait(100);
  driver.up(L);
  EXPECT_THAT(driver.kinds(), ElementsAre(Kind::Tap));
  ASSERT_FALSE(capture.lines().empty());
  EXPECT_THAT(capture.lines().front(),
              ::testing::HasSubstr("SetTimer failed; this hold cannot begin error=0x80070578"));
}

TEST(Gesture, StopKillsARunningHoldTimer) {
  Driver driver;
  driver.down(L);
  // The press has set exactly one timer, the one for the hold, so the empty map afterwards is the
  // work of stop.
  ASSERT_EQ(driver.host().due.size(), 1u);
  driver.recogniser().stop();
  EXPECT_TRUE(driver.host().due.empty());
}

TEST(Gesture, ConfigIsDerivedFromTheGestureSettings) {
  core::GestureSettings settings;
  EXPECT_EQ(gesture_config_from(settings), (GestureConfig{false, false, true, true}));
  settings.trigger_key = core::TriggerKey::right_ctrl;
  settings.tap_mode = core::TapMode::double_;
  settings.hover_enabled = false;
  settings.area_hold_enabled = false;
  // The four settings are the reverse of the defaults checked above, so a field that ignored its
  // setting would show up here.
  EXPECT_EQ(gesture_config_from(settings), (GestureConfig{true, true, false, false}));
}

}  // namespace
}  // namespace quarn::input
