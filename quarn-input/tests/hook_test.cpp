#include "quarn/input/hook.hpp"

#include <future>
#include <optional>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/log.hpp"
#include "quarn/base/testing/send_pause.hpp"
#include "quarn/base/thread.hpp"
#include "quarn/base/windows_status.hpp"
#include "quarn/input/fake/hook.hpp"

namespace quarn::input {
namespace {

using ::testing::ElementsAre;
using Kind = HookEventKind;

struct HookThread : ::testing::Test {
  std::shared_ptr<fake::FakeInputHook> hook = std::make_shared<fake::FakeInputHook>();
  fake::HookEventLog log;
};

TEST_F(HookThread, RecognisesScriptedInputOnItsOwnNamedThread) {
  std::string thread_name;
  auto handle = HookThreadHandle::start(
      hook, {}, [&, callback = log.callback()](const HookEvent& event) mutable {
        thread_name = Thread::current_os_name();
        callback(event);
      });
  ASSERT_TRUE(handle) << handle.error().display();
  EXPECT_TRUE(hook->hooks_installed());
  hook->set_cursor(Point{40, 50});
  hook->tap(vk::kLControl, 120);
  hook->foreground(77);
  hook->settle();
  ASSERT_THAT(log.kinds(), ElementsAre(Kind::Tap, Kind::ForegroundChanged));
  EXPECT_EQ(log.events()[0].position, (Point{40, 50}));
  EXPECT_EQ(log.events()[1].window, 77u);
  EXPECT_EQ(thread_name, "quarn-input-hoo");  // "quarn-input-hook" as the system keeps it
}

TEST_F(HookThread, CommandsAreAppliedInTheOrderSent) {
  auto handle = HookThreadHandle::start(hook, {}, log.callback());
  ASSERT_TRUE(handle);
  handle->send(HookCommand::set_pointer_watch(true));
  hook->settle();
  hook->move_pointer({5, 5});
  handle->send(HookCommand::set_pointer_watch(false));
  handle->send(HookCommand::configure({.double_tap = true}));
  hook->settle();
  hook->advance(20);
  hook->move_pointer({6, 6});
  hook->tap(vk::kLControl);
  hook->settle();
  EXPECT_THAT(log.kinds(), ElementsAre(Kind::PointerMoved));  // one tap is not enough now
  EXPECT_THAT(hook->applied_commands(), ElementsAre(HookCommand::set_pointer_watch(true),
                                                    HookCommand::set_pointer_watch(false),
                                                    HookCommand::configure({.double_tap = true})));
}

TEST_F(HookThread, AHoldArmsAVirtualTimerThatTheScriptFires) {
  auto handle = HookThreadHandle::start(hook, {}, log.callback());
  ASSERT_TRUE(handle);
  hook->key_down(vk::kRControl);
  hook->advance(399);
  hook->settle();
  EXPECT_TRUE(log.kinds().empty());
  EXPECT_EQ(hook->running_timers(), 1u);
  hook->advance(1);
  hook->key_up(vk::kRControl);
  hook->settle();
  EXPECT_THAT(log.kinds(), ElementsAre(Kind::Hold, Kind::HoldReleased));
  EXPECT_EQ(hook->running_timers(), 0u);
}

TEST_F(HookThread, ReleasingTheHandleStopsTheThreadRemovesTheHooksAndKillsTheTimer) {
  {
    auto handle = HookThreadHandle::start(hook, {}, log.callback());
    ASSERT_TRUE(handle);
    hook->key_down(vk::kLControl);  // arms the hold timer
    hook->settle();
    EXPECT_EQ(hook->running_timers(), 1u);
  }
  EXPECT_FALSE(hook->hooks_installed());
  EXPECT_EQ(hook->running_timers(), 0u);
  hook->advance(1000);
  hook->settle();  // returns at once: nothing runs any more
  EXPECT_TRUE(log.kinds().empty());
}

TEST_F(HookThread, ReleasingTheHandleWaitsForASenderStillInsideItsSend) {
  auto started = HookThreadHandle::start(hook, {}, log.callback());
  ASSERT_TRUE(started);
  std::optional<HookThreadHandle> handle(std::move(*started));
  quarn::testing::SendPause pause;
  std::thread sender([&thread = *handle] { thread.send(HookCommand::set_pointer_watch(true)); });
  pause.wait_until_held();
  auto release = std::async(std::launch::async, [&] { handle.reset(); });
  EXPECT_TRUE(quarn::testing::still_waiting(release)) << "released under a sender";
  pause.let_go();
  release.get();
  sender.join();
  EXPECT_THAT(hook->applied_commands(), ElementsAre(HookCommand::set_pointer_watch(true)));
}

TEST_F(HookThread, LostHooksAreInstalledAgainOnceAndTheSettingsKept) {
  log::Capture capture;
  auto handle = HookThreadHandle::start(hook, {.double_tap = true}, log.callback());
  ASSERT_TRUE(handle);
  hook->drop_hooks();
  handle->send(HookCommand::set_pointer_watch(true));
  hook->settle();
  EXPECT_EQ(hook->installs(), 2u);
  hook->tap(vk::kLControl);
  hook->advance(100);
  hook->tap(vk::kLControl);  // still two taps a lookup
  hook->move_pointer({3, 3});
  hook->settle();
  EXPECT_THAT(log.kinds(), ElementsAre(Kind::Tap, Kind::PointerMoved));
  EXPECT_THAT(capture.text(),
              ::testing::HasSubstr("low-level hooks were lost; installing them again"));

  hook->drop_hooks();  // again at once: given up
  hook->settle();
  EXPECT_FALSE(hook->hooks_installed());
  EXPECT_THAT(capture.text(),
              ::testing::HasSubstr("low-level hooks lost again; going on without them"));
}

TEST_F(HookThread, AFailedStartReportsTheErrorAndEndsTheThread) {
  hook->fail_start(OsError(hresult_from_win32(5), "SetWindowsHookExW failed"));
  auto handle = HookThreadHandle::start(hook, {}, log.callback());
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().display(), "SetWindowsHookExW failed (0x80070005)");
  EXPECT_FALSE(hook->hooks_installed());
}

// A backend that gives no session and no error: the thread ends without
// reporting, as when it dies during its start.
class VanishingBackend final : public InputHookBackend {
 public:
  Result<std::unique_ptr<HookSession>, OsError> open() override {
    return std::unique_ptr<HookSession>();
  }
};

TEST(HookThreadStart, AThreadThatEndsWithoutReportingIsAnUnexpectedError) {
  auto handle =
      HookThreadHandle::start(std::make_shared<VanishingBackend>(), {}, [](const HookEvent&) {});
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().display(), "the hook thread exited during start (0x8000FFFF)");
}

}  // namespace
}  // namespace quarn::input
