#include "version_resources.hpp"

#include <gtest/gtest.h>

namespace quarn::input::windows {
namespace {

TEST(WindowText, Utf16BytesAreReadUpToTheFirstZeroUnit) {
  auto bytes = [](std::initializer_list<unsigned> values) {
    std::vector<std::byte> out;
    for (unsigned value : values) out.push_back(static_cast<std::byte>(value));
    return out;
  };
  EXPECT_EQ(string_from_utf16_bytes(bytes({'h', 0, 'i', 0, 0, 0, 'x', 0})), "hi");
  EXPECT_EQ(string_from_utf16_bytes(bytes({'h', 0, 'i'})), "h");  // an odd last byte
  EXPECT_EQ(string_from_utf16_bytes(bytes({0x00, 0xD8, 'a', 0})),
            "\xEF\xBF\xBD"
            "a");
  EXPECT_EQ(string_from_utf16_bytes(bytes({0, 0, 'a', 0})), "");
  EXPECT_EQ(string_from_utf16_bytes({}), "");
}

TEST(WindowText, VersionPathsTryEveryDescriptionBeforeAnyProductName) {
  const VersionTranslation own[] = {{0x0407, 0x04B0}, {0x0409, 0x04B0}};
  EXPECT_EQ(
      version_query_paths(own),
      (std::vector<std::string>{
          "\\StringFileInfo\\040704b0\\FileDescription",
          "\\StringFileInfo\\040904b0\\FileDescription",
          "\\StringFileInfo\\040904e4\\FileDescription", "\\StringFileInfo\\040704b0\\ProductName",
          "\\StringFileInfo\\040904b0\\ProductName", "\\StringFileInfo\\040904e4\\ProductName"}));
}

}  // namespace
}  // namespace quarn::input::windows
