#include "quarn/input/none.hpp"

#include <gtest/gtest.h>

#include "quarn/input/uia_thread.hpp"

namespace quarn::input {
namespace {

TEST(NoneBackend, EveryThreadReportsItsFacilityUnavailableAtStart) {
  InputBackends backends = none::make_backends();
  auto hook = HookThreadHandle::start(backends.hook, {}, [](const HookEvent&) {});
  auto hotkeys = HotkeyThreadHandle::start(backends.hotkeys, [](HotkeyAction) {});
  auto uia = UiaThreadHandle::spawn(backends.automation, backends.windows);
  ASSERT_FALSE(hook);
  ASSERT_FALSE(hotkeys);
  ASSERT_FALSE(uia);
  EXPECT_EQ(hook.error().display(),
            "low-level input hooks are not available on this platform (0x80004001)");
  EXPECT_EQ(hotkeys.error().display(),
            "global hotkeys are not available on this platform (0x80004001)");
  EXPECT_EQ(uia.error().display(),
            "accessibility readers are not available on this platform (0x80004001)");
}

TEST(NoneBackend, DesktopFactsAreAbsentAndTheCopyLeavesEverythingAlone) {
  InputBackends backends = none::make_backends();
  EXPECT_EQ(describe_source_window(*backends.windows, backends.windows->foreground_window()),
            std::nullopt);
  EXPECT_EQ(monitor_at_point(*backends.windows, 10, 10), std::nullopt);
  auto copy = copy_selection_via_clipboard(*backends.clipboard, *backends.keyboard,
                                           *system_blocking_clock());
  ASSERT_FALSE(copy.text);
  EXPECT_EQ(copy.text.error(), ClipboardCopyError::os(os_codes::kNotImplemented));
  EXPECT_TRUE(copy.restore);
}

}  // namespace
}  // namespace quarn::input
