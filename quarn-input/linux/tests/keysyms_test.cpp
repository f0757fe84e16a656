#include <X11/keysym.h>

#include <gtest/gtest.h>

#include "quarn/input/keys.hpp"
#include "x11.hpp"

namespace quarn::input::linux_backend {
namespace {

TEST(Keysyms, TheHookSeesLeftAndRightModifiersApart) {
  struct Case {
    std::uint32_t keysym;
    std::uint32_t vk;
  };
  for (Case c : {Case{XK_Control_L, vk::kLControl}, Case{XK_Control_R, vk::kRControl},
                 Case{XK_Shift_R, vk::kRShift}, Case{XK_ISO_Level3_Shift, vk::kRMenu},
                 Case{XK_Super_L, vk::kLWin}, Case{XK_Escape, vk::kEscape}, Case{XK_c, vk::kC},
                 Case{XK_C, vk::kC}, Case{XK_F12, vk::kF1 + 11}, Case{XK_Caps_Lock, vk::kNone},
                 Case{XK_semicolon, vk::kOem1}}) {
    EXPECT_EQ(virtual_key_of_keysym(c.keysym), c.vk) << std::hex << c.keysym;
  }
}

TEST(Keysyms, EveryShortcutKeyHasAKeySymbol) {
  for (std::uint32_t code : {vk::kA, vk::kA + 25, vk::k0 + 9, vk::kF1, vk::kF1 + 23,
                             vk::kNumpad0 + 9, vk::kUp, vk::kEscape, vk::kNext, vk::kSnapshot,
                             vk::kBack, vk::kOem3, vk::kOem7, vk::kControl, vk::kRWin}) {
    auto keysym = keysym_of_virtual_key(code);
    ASSERT_TRUE(keysym) << std::hex << code;
    if (code != vk::kControl) {  // the generic key is typed by its left one
      EXPECT_EQ(virtual_key_of_keysym(*keysym), code) << std::hex << code;
    }
  }
  EXPECT_EQ(keysym_of_virtual_key(vk::kA), XK_a);  // letters are typed unshifted
  EXPECT_EQ(keysym_of_virtual_key(vk::kUnassigned), std::nullopt);
}

}  // namespace
}  // namespace quarn::input::linux_backend
