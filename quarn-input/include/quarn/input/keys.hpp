#pragma once
// Key, mouse and hotkey values in the Windows formats, kept as data: the
// gesture recogniser, the hotkeys and the copy keystroke speak them on every
// platform, and backends translate their own input into them.

#include <cstdint>
#include <optional>

namespace quarn::input {

// Virtual-key codes.
namespace vk {
inline constexpr std::uint32_t kBack = 0x08;
inline constexpr std::uint32_t kTab = 0x09;
inline constexpr std::uint32_t kReturn = 0x0D;
inline constexpr std::uint32_t kShift = 0x10;
inline constexpr std::uint32_t kControl = 0x11;
inline constexpr std::uint32_t kMenu = 0x12;  // Alt
inline constexpr std::uint32_t kPause = 0x13;
inline constexpr std::uint32_t kEscape = 0x1B;
inline constexpr std::uint32_t kSpace = 0x20;
inline constexpr std::uint32_t kPrior = 0x21;  // Page Up
inline constexpr std::uint32_t kNext = 0x22;   // Page Down
inline constexpr std::uint32_t kEnd = 0x23;
inline constexpr std::uint32_t kHome = 0x24;
inline constexpr std::uint32_t kLeft = 0x25;
inline constexpr std::uint32_t kUp = 0x26;
inline constexpr std::uint32_t kRight = 0x27;
inline constexpr std::uint32_t kDown = 0x28;
inline constexpr std::uint32_t kSnapshot = 0x2C;  // Print Screen
inline constexpr std::uint32_t kInsert = 0x2D;
inline constexpr std::uint32_t kDelete = 0x2E;
inline constexpr std::uint32_t k0 = 0x30;  // '0' to '9' are 0x30 to 0x39
inline constexpr std::uint32_t kA = 0x41;  // 'A' to 'Z' are 0x41 to 0x5A
inline constexpr std::uint32_t kC = 0x43;
inline constexpr std::uint32_t kLWin = 0x5B;
inline constexpr std::uint32_t kRWin = 0x5C;
inline constexpr std::uint32_t kNumpad0 = 0x60;  // to kNumpad0 + 9
inline constexpr std::uint32_t kF1 = 0x70;       // to kF1 + 23 (F24)
inline constexpr std::uint32_t kLShift = 0xA0;
inline constexpr std::uint32_t kRShift = 0xA1;
inline constexpr std::uint32_t kLControl = 0xA2;
inline constexpr std::uint32_t kRControl = 0xA3;
inline constexpr std::uint32_t kLMenu = 0xA4;
inline constexpr std::uint32_t kRMenu = 0xA5;
inline constexpr std::uint32_t kOem1 = 0xBA;     // ;
inline constexpr std::uint32_t kOemPlus = 0xBB;  // =
inline constexpr std::uint32_t kOemComma = 0xBC;
inline constexpr std::uint32_t kOemMinus = 0xBD;
inline constexpr std::uint32_t kOemPeriod = 0xBE;
inline constexpr std::uint32_t kOem2 = 0xBF;        // /
inline constexpr std::uint32_t kOem3 = 0xC0;        // `
inline constexpr std::uint32_t kOem4 = 0xDB;        // [
inline constexpr std::uint32_t kOem5 = 0xDC;        // backslash
inline constexpr std::uint32_t kOem6 = 0xDD;        // ]
inline constexpr std::uint32_t kOem7 = 0xDE;        // '
inline constexpr std::uint32_t kUnassigned = 0xE8;  // no key has it
inline constexpr std::uint32_t kNone = 0xFF;        // a key without a code of its own
}  // namespace vk

// Flags of a low-level keyboard record.
inline constexpr std::uint32_t kKeyExtended = 0x01;  // LLKHF_EXTENDED
inline constexpr std::uint32_t kKeyUp = 0x80;        // LLKHF_UP

// Mouse messages of a low-level mouse record.
namespace mouse {
inline constexpr std::uint32_t kMove = 0x200;
inline constexpr std::uint32_t kLeftDown = 0x201;
inline constexpr std::uint32_t kLeftUp = 0x202;
inline constexpr std::uint32_t kRightDown = 0x204;
inline constexpr std::uint32_t kRightUp = 0x205;
inline constexpr std::uint32_t kMiddleDown = 0x207;
inline constexpr std::uint32_t kMiddleUp = 0x208;
inline constexpr std::uint32_t kWheel = 0x20A;
inline constexpr std::uint32_t kExtraDown = 0x20B;
inline constexpr std::uint32_t kExtraUp = 0x20C;
inline constexpr std::uint32_t kHorizontalWheel = 0x20E;
}  // namespace mouse

// The modifier word of a hotkey.
inline constexpr std::uint32_t kModAlt = 0x0001;
inline constexpr std::uint32_t kModControl = 0x0002;
inline constexpr std::uint32_t kModShift = 0x0004;
inline constexpr std::uint32_t kModWin = 0x0008;
inline constexpr std::uint32_t kModNoRepeat = 0x4000;

// Hotkey ids: the program's four shortcuts, the id of a trial registration,
// and the last id the application range allows.
inline constexpr std::uint16_t kSelectionHotkeyId = 1;
inline constexpr std::uint16_t kAreaHotkeyId = 2;
inline constexpr std::uint16_t kSaveHotkeyId = 3;
inline constexpr std::uint16_t kScreenHotkeyId = 4;
inline constexpr std::uint16_t kTrialHotkeyId = 99;
inline constexpr std::uint16_t kMaxHotkeyId = 0xBFFF;

// What a shortcut does, numbered as the input events number them.
enum class HotkeyAction : std::uint8_t { Selection = 0, Area = 1, Screen = 2, Save = 3 };

// The action of hotkey ids 1 to 4 (1 selection, 2 area, 3 save, 4 screen);
// none for every other id.
constexpr std::optional<HotkeyAction> hotkey_action_for_id(std::uint32_t id) {
  switch (id) {
    case kSelectionHotkeyId:
      return HotkeyAction::Selection;
    case kAreaHotkeyId:
      return HotkeyAction::Area;
    case kSaveHotkeyId:
      return HotkeyAction::Save;
    case kScreenHotkeyId:
      return HotkeyAction::Screen;
    default:
      return std::nullopt;
  }
}

// The mark of the program's own synthetic keystrokes ("QRNK"), written into
// their extra-information word and recognised by the keyboard hook.
inline constexpr std::uint64_t kInputMarker = 0x51524E4B;

}  // namespace quarn::input
