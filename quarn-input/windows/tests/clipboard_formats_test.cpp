#include "clipboard_formats.hpp"

#include <gtest/gtest.h>

namespace quarn::input::windows {
namespace {

TEST(ClipboardFormats, WindowsHandlesThatCannotBeCopiedAreSkipped) {
  for (std::uint32_t id : {2u, 3u, 9u, 0x80u, 0x82u, 0x83u, 0x8Eu, 0x200u, 0x2FFu, 0x3FFu}) {
    EXPECT_EQ(clipboard_format_kind(id), ClipboardFormatKind::Skipped) << id;
  }
  EXPECT_EQ(clipboard_format_kind(14), ClipboardFormatKind::EnhancedMetafile);
  for (std::uint32_t id : {1u, 8u, 13u, 0x81u, 0x1FFu, 0x400u, 0xC100u}) {
    EXPECT_EQ(clipboard_format_kind(id), ClipboardFormatKind::Memory) << id;
  }
}

}  // namespace
}  // namespace quarn::input::windows
