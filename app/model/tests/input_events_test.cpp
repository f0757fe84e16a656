#include "quarn/app/model/input_events.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quarn/base/runtime.hpp"
#include "quarn/base/testing/run_task.hpp"
#include "quarn/core/chord.hpp"
#include "quarn/input/fake/hook.hpp"
#include "quarn/input/fake/hotkeys.hpp"
#include "quarn/input/hook.hpp"
#include "quarn/input/hotkeys.hpp"

namespace quarn::app {
namespace {

using input::HookEvent;
using input::HookEventKind;

TEST(InputEvents, HookEventsKeepTheirKindAndWordsButNotTheirTimeStamp) {
  struct Case {
    HookEventKind hook;
    InputEventKind expected;
  };
  const std::vector<Case> cases = {
      {HookEventKind::Tap, InputEventKind::Tap},
      {HookEventKind::Hold, InputEventKind::Hold},
      {HookEventKind::HoldReleased, InputEventKind::HoldReleased},
      {HookEventKind::PointerMoved, InputEventKind::PointerMoved},
      {HookEventKind::PointerDown, InputEventKind::PointerDown},
      {HookEventKind::Wheel, InputEventKind::Wheel},
      {HookEventKind::Escape, InputEventKind::Escape},
      {HookEventKind::ForegroundChanged, InputEventKind::ForegroundChanged},
  };
  auto [sender, receiver] = input_event_channel();
  for (const auto& c : cases) {
    HookEvent event;
    event.kind = c.hook;
    event.position = {10.5, 20.0};
    event.window = c.hook == HookEventKind::ForegroundChanged ? 0x1234 : 0;
    event.timestamp = input::MonotonicTime(std::chrono::seconds(99));
    forward_hook_event(sender, event);
    const auto got = receiver.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->kind, c.expected);
    EXPECT_EQ(got->x, 10.5);
    EXPECT_EQ(got->y, 20.0);
    EXPECT_EQ(got->window, event.window);
  }
}

TEST(InputEvents, SendsToAChannelWhoseReceiverIsGoneAreDropped) {
  auto [sender, receiver] = input_event_channel();
  { InputReceiver gone = std::move(receiver); }
  HookEvent event;
  event.kind = HookEventKind::Tap;
  forward_hook_event(sender, event);
  forward_hotkey(sender, HotkeyAction::Save);
  EXPECT_TRUE(sender.is_closed());
}

TEST(InputEvents, TheReceiverSeesEventsInOrderThenTheEndOnceEverySenderIsGone) {
  Runtime runtime(quarn::testing::test_runtime_options());
  auto [sender, receiver] = input_event_channel();
  {
    InputSender hook = sender;
    InputSender hotkeys = std::move(sender);
    hook.send(InputEvent::tap(1, 2));
    hotkeys.send(InputEvent::hotkey(HotkeyAction::Area));
    hook.send(InputEvent::foreground(7));
  }
  const auto events = quarn::testing::run_task(runtime, [&]() -> Task<std::vector<InputEvent>> {
    std::vector<InputEvent> got;
    while (auto event = co_await next_input_event(receiver)) got.push_back(*event);
    co_return got;
  });
  EXPECT_EQ(events,
            (std::vector<InputEvent>{InputEvent::tap(1, 2), InputEvent::hotkey(HotkeyAction::Area),
                                     InputEvent::foreground(7)}));
}

// The hook thread hands every recognised gesture to the sink on its own thread.
TEST(InputEvents, ATapOfTheTriggerKeyOnTheHookThreadArrivesAsATap) {
  auto hook = std::make_shared<input::fake::FakeInputHook>();
  auto [sender, receiver] = input_event_channel();
  auto handle = input::HookThreadHandle::start(
      hook, {}, [sender](const HookEvent& event) { forward_hook_event(sender, event); });
  ASSERT_TRUE(handle.has_value());
  hook->set_cursor(input::Point{300, 400});
  hook->tap(input::vk::kLControl);
  hook->settle();
  const auto got = receiver.try_recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, InputEvent::tap(300, 400));
}

// Ids and actions are not in the same order: 3 is save, 4 is screen.
TEST(InputEvents, ShortcutsArriveAsTheActionOfTheirId) {
  auto hotkeys = std::make_shared<input::fake::FakeHotkeys>();
  auto [sender, receiver] = input_event_channel();
  auto handle = input::HotkeyThreadHandle::start(
      hotkeys, [sender](HotkeyAction action) { forward_hotkey(sender, action); });
  ASSERT_TRUE(handle.has_value());
  const struct {
    std::uint16_t id;
    const char* chord;
    std::optional<HotkeyAction> action;
  } cases[] = {
      {input::kSelectionHotkeyId, "Ctrl+Alt+G", HotkeyAction::Selection},
      {input::kAreaHotkeyId, "Ctrl+Alt+A", HotkeyAction::Area},
      {input::kSaveHotkeyId, "Ctrl+Alt+S", HotkeyAction::Save},
      {input::kScreenHotkeyId, "Ctrl+Alt+T", HotkeyAction::Screen},
      {input::kTrialHotkeyId, "Ctrl+Alt+Q", std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(handle->register_(c.id, *core::parse_hotkey_chord(c.chord)).has_value());
    ASSERT_TRUE(hotkeys->press(c.chord));
    const auto got = receiver.try_recv();
    if (c.action) {
      EXPECT_EQ(got, InputEvent::hotkey(*c.action)) << c.chord;
    } else {
      EXPECT_FALSE(got.has_value()) << c.chord;
    }
  }
}

}  // namespace
}  // namespace quarn::app
