#include "spelling.hpp"

#include <unistd.h>

#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quarn/base/testing/temp_dir.hpp"

namespace quarn::media::linux_ {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(HunspellSpelling, TheInstalledEnglishDictionaryKnowsEnglishWords) {
  if (!std::filesystem::exists("/usr/share/hunspell/en_US.dic")) {
    GTEST_SKIP() << "hunspell-en-us is not installed (scripts/install-deps.sh installs it)";
  }
  // Only the English dictionary, whatever else this machine has installed:
  // "color" is also a word of several Romance dictionaries.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("quarn-english-dictionary-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  for (const char* name : {"en_US.aff", "en_US.dic"}) {
    std::filesystem::create_symlink(std::filesystem::path("/usr/share/hunspell") / name,
                                    dir / name);
  }
  auto client = spawn_spell_thread(hunspell_spelling({dir}), {std::chrono::seconds(30)});
  EXPECT_THAT(client->languages_for_word("color"), ElementsAre("en"));
  EXPECT_THAT(client->languages_for_word(" understanding "), ElementsAre("en"));
  EXPECT_THAT(client->languages_for_word("Strassenbahn"), IsEmpty());
  EXPECT_THAT(client->languages_for_word("qwertzuiopx"), IsEmpty());
  client.reset();
  std::filesystem::remove_all(dir);
}

TEST(HunspellSpelling, DictionariesAreFoundByFileAndNamedAsTags) {
  const quarn::testing::TempDir folder;  // of its own: other runs of the test may write theirs
  const auto dir = folder.path() / "dictionaries";
  std::filesystem::create_directories(dir);
  for (const char* name :
       {"xx_YY.aff", "xx_YY.dic", "hyph_xx_YY.dic", "hyph_xx_YY.aff", "lonely.dic"}) {
    std::ofstream(dir / name) << (std::string(name).ends_with(".aff") ? "SET UTF-8\n"
                                                                      : "2\nfoo\nbar\n");
  }
  auto made = hunspell_spelling({dir})->open();
  ASSERT_TRUE(made.has_value()) << made.error().display();
  EXPECT_EQ((*made)->supported_languages(), std::vector<std::string>{"xx-YY"});
  auto checker = (*made)->create_checker("xx-YY");
  ASSERT_TRUE(checker.has_value());
  EXPECT_EQ((*checker)->check("foo"), true);
  EXPECT_EQ((*checker)->check("baz"), false);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(error_text(hunspell_spelling({dir})->open()),
            "no hunspell dictionary is installed (0x80004005)");
}

}  // namespace
}  // namespace quarn::media::linux_
