#include "quarn/base/atomic_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quarn/base/testing/temp_dir.hpp"

namespace quarn {
namespace {

class AtomicFileTest : public ::testing::Test {
 protected:
  std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::vector<std::string> names() {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(dir_.path())) {
      found.push_back(item.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  testing::TempDir dir_;
};

TEST_F(AtomicFileTest, CommitReplacesTheFileWholeAndKeepsItsPermissions) {
  const std::string path = dir_.file("private.txt");
  write_file(path, "old text");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);

  auto file = AtomicFile::create(path);
  ASSERT_TRUE(file.has_value()) << file.error().display();
  ASSERT_TRUE(file->write("new ").has_value());
  ASSERT_TRUE(file->write("text").has_value());
  EXPECT_EQ(read(path), "old text");  // untouched until the commit
  ASSERT_TRUE(file->commit().has_value());

  EXPECT_EQ(read(path), "new text");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"private.txt"});
}

TEST_F(AtomicFileTest, AFileNeverCommittedLeavesTheOldOneAndNoLeftovers) {
  const std::string path = dir_.file("keep.txt");
  write_file(path, "precious");
  {
    auto file = AtomicFile::create(path);
    ASSERT_TRUE(file.has_value());
    ASSERT_TRUE(file->write("half").has_value());
    AtomicFile moved = std::move(*file);  // the moved-from value owns nothing
  }
  EXPECT_EQ(read(path), "precious");
  EXPECT_EQ(names(), std::vector<std::string>{"keep.txt"});
}

TEST_F(AtomicFileTest, FailuresCarryTheSystemsWords) {
  auto missing_folder = AtomicFile::create(dir_.file("no/such/folder.txt"));
  ASSERT_FALSE(missing_folder.has_value());
  EXPECT_EQ(missing_folder.error().display(), "No such file or directory");

  std::filesystem::create_directory(dir_.file("a-folder"));
  {
    auto onto_folder = AtomicFile::create(dir_.file("a-folder"));
    ASSERT_TRUE(onto_folder.has_value());
    auto committed = onto_folder->commit();
    ASSERT_FALSE(committed.has_value());
    EXPECT_FALSE(committed.error().display().empty());
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("a-folder")));
  EXPECT_EQ(names(), std::vector<std::string>{"a-folder"});
}

}  // namespace
}  // namespace quarn
