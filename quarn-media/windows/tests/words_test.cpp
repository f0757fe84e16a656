// The platform words of both forms, as the pages splice them into their
// sentences: Windows names itself, a Linux desktop never does.

#include "quarn/media/windows/words.hpp"

#include <map>
#include <string>

#include <gtest/gtest.h>

namespace quarn::media::windows {
namespace {

std::map<std::string, std::string> as_table(const PlatformWords& words) {
  std::map<std::string, std::string> table;
  for_each_platform_word(words, [&](std::string_view key, std::string_view word) {
    table.emplace(std::string(key), std::string(word));
  });
  return table;
}

TEST(PlatformWords, WindowsNamesItselfInEveryWord) {
  const auto table = as_table(platform_words());
  const auto defaults = as_table(PlatformWords{});
  ASSERT_EQ(table.size(), defaults.size()) << "a key is listed twice";
  for (const auto& [key, word] : table) {
    EXPECT_NE(word.find("Windows"), std::string::npos) << key << ": " << word;
    EXPECT_NE(word, defaults.at(key)) << key;
  }
  // The sentences the pages build from them read as before.
  const PlatformWords words = platform_words();
  EXPECT_EQ("Languages you read — " + std::string(words.from_system),
            "Languages you read — from Windows");
  EXPECT_EQ("Install German text recognition " + std::string(words.install_recognition_where),
            "Install German text recognition in Windows Settings");
}

TEST(PlatformWords, TheDefaultsNameNoPlatform) {
  for (const auto& [key, word] : as_table(PlatformWords{})) {
    EXPECT_FALSE(word.empty()) << key;
    EXPECT_EQ(word.find("Windows"), std::string::npos) << key << ": " << word;
  }
}

}  // namespace
}  // namespace quarn::media::windows
