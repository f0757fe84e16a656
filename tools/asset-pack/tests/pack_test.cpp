/*
 * Runs the packer on a small fixture tree and on sources built in memory, then checks names,
 * rewritten references, digests, refusals and written files. Tests on the fixture read it from
 * disk through read_sources, pass the result to pack and look files up by module name. The
 * expected hashes are recomputed from the packed bytes, so editing the fixture's text needs no new
 * constants here, while its module names and imports are relied on.
 */
#include "quarn/asset_pack/pack.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include <unistd.h>

#include <gtest/gtest.h>

#include "quarn/base/crypto.hpp"
#include "quarn/shell/assets.hpp"

namespace quarn::asset_pack {
namespace {

// QUARN_SOURCE_DIR must be set in the environment; the fixture's path is built from it.
std::filesystem::path fixture_dir() {
  return std::filesystem::path(std::getenv("QUARN_SOURCE_DIR")) /
         "tools/asset-pack/tests/fixture-ui";
}

PackedTree pack_fixture() {
  auto sources = read_sources(fixture_dir());
  EXPECT_TRUE(sources) << sources.error().display();
  auto tree = pack(*sources);
  EXPECT_TRUE(tree) << tree.error().display();
  return *tree;
}

// Packed files by module name ("app" -> its file); pages by their path.
std::map<std::string, const PackedFile*> by_module(const PackedTree& tree) {
  // The values point into tree.files, so the tree must outlive the map and its file list must stay
  // unchanged. Scripts and styles share one set of keys, so a fixture script and style of the same
  // name would hide one another.
  std::map<std::string, const PackedFile*> files;
  for (const auto& file : tree.files) {
    if (file.path.ends_with(".html")) {
      files[file.path] = &file;
      continue;
    }
    // "/assets/<module>-<8 characters>.<ext>"
    auto dot = file.path.rfind('.');
    // The hyphen is found by counting back from the dot, because a base64url hash may itself
    // contain one. A module name of n characters puts the dot at 8 + n + 1 + 8, so dot > 17 means
    // the name is not empty.
    EXPECT_TRUE(file.path.starts_with("/assets/") && dot > 17 && file.path[dot - 9] == '-')
        << file.path;
    // For "/assets/ipc-Ab3dE_9z.js" the dot is at 20, which leaves 20 - 9 - 8 = 3 characters from
    // position 8: "ipc".
    files[file.path.substr(8, dot - 9 - 8)] = &file;
  }
  return files;
}

TEST(Pack, NamesEachScriptAndStyleByTheHashOfItsFinalBytesAndLeavesTheDevFilesOut) {
  auto tree = pack_fixture();
  auto files = by_module(tree);
  ASSERT_EQ(tree.files.size(), 6u);  // one page, three scripts, two styles; dev/ stays out
  for (std::string module : {"app", "util", "strings", "base", "demo"}) {
    // Stops the test before operator[] could insert a null pointer for a missing module.
    ASSERT_TRUE(files.contains(module)) << module;
    const PackedFile& file = *files[module];
    // Hashing the packed bytes, not the source, catches a script named before its imports were
    // rewritten.
    EXPECT_EQ(file.path.substr(("/assets/" + module + "-").size(), 8),
              crypto::base64url_encode(crypto::sha256(file.bytes)).substr(0, 8));
    EXPECT_EQ(file.content_type, file.path.ends_with(".js") ? "text/javascript" : "text/css");
    EXPECT_EQ(shell::brotli_decompress(file.brotli, file.bytes.size()), file.bytes);
  }
  ASSERT_TRUE(files.contains("/demo.html"));
  EXPECT_EQ(files["/demo.html"]->content_type, "text/html");
  for (const auto& file : tree.files) EXPECT_EQ(file.path.find("mock"), std::string::npos);
  EXPECT_TRUE(std::ranges::is_sorted(tree.files, {}, &PackedFile::path));
}

TEST(Pack, RewritesPageReferencesAndRelativeImportsToTheHashedNames) {
  auto tree = pack_fixture();
  auto files = by_module(tree);
  auto name_of = [&](const std::string& module) {
    return files[module]->path.substr(std::string("/assets/").size());
  };
  const std::string& page = files["/demo.html"]->bytes;
  EXPECT_NE(page.find("src=\"/assets/" + name_of("app") + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"/assets/" + name_of("util") + "\""), std::string::npos);
  EXPECT_NE(page.find("href=\"/assets/" + name_of("base") + "\""), std::string::npos);
  // Only the text between the quotes is replaced, so the page's single quotes survive.
  EXPECT_NE(page.find("href='/assets/" + name_of("demo") + "'"), std::string::npos);
  EXPECT_EQ(page.find("/assets/app.js"), std::string::npos);

  const std::string& app = files["app"]->bytes;
  EXPECT_NE(app.find("from \"./" + name_of("util") + "\""), std::string::npos);
  EXPECT_NE(app.find("from './" + name_of("strings") + "'"), std::string::npos);
  // Imports of ../dev/ are not rewritten, and the file they name needs no packed module.
  EXPECT_NE(app.find("import(\"../dev/mock.js\")"), std::string::npos);
  // The word right before the quote decides: here a colon stands there, so the text is not taken
  // for an import.
  EXPECT_NE(app.find("merely looks like an import is no import: \"./strings.js\""),
            std::string::npos);
  EXPECT_NE(files["util"]->bytes.find("from \"./" + name_of("strings") + "\""), std::string::npos);
}

TEST(Pack, DigestsEveryPackedScriptInTableOrder) {
  auto tree = pack_fixture();
  std::vector<std::string> expected;
  for (const auto& file : tree.files) {
    if (file.is_script) {
      expected.push_back("'sha256-" + crypto::base64_encode(crypto::sha256(file.bytes)) + "'");
    }
  }
  EXPECT_EQ(expected.size(), 3u);
  // Comparing whole vectors checks the order as well as the digests.
  EXPECT_EQ(tree.script_digests, expected);
}

TEST(Pack, AChangedModuleRenamesItsImportersButNotTheOthers) {
  auto sources = *read_sources(fixture_dir());
  auto before_tree = *pack(sources);
  auto before = by_module(before_tree);
  // The old paths are copied as strings, to be compared by module name with those of the second
  // tree.
  auto before_paths = std::map<std::string, std::string>();
  for (const auto& [module, file] : before) before_paths[module] = file->path;
  for (auto& source : sources) {
    // A comment is enough, as the hash covers every byte. The new name of strings then changes the
    // text of util and app, which import it, and so their hashes.
    if (source.name == "strings") source.bytes += "// changed\n";
  }
  auto tree = *pack(sources);
  auto after = by_module(tree);
  for (std::string module : {"strings", "util", "app"}) {
    EXPECT_NE(after[module]->path, before_paths[module]) << module;
  }
  for (std::string module : {"base", "demo"}) {
    EXPECT_EQ(after[module]->path, before_paths[module]) << module;
  }
}

TEST(Pack, RefusesTreesItCannotNameConsistently) {
  struct Case {
    const char* what;
    std::vector<SourceFile> sources;
    const char* message;
  };
  // In the cycle, packing starts at a, as scripts are visited in name order; a waits for b, and b
  // asks for a again, which gives the chain a, b, a.
  const Case cases[] = {
      {"an import of a missing module",
       {{SourceKind::script, "a", "import x from \"./missing.js\";"}},
       "src/a.js imports \"./missing.js\", which is no module of src/"},
      {"an import outside src/ and dev/",
       {{SourceKind::script, "a", "import x from \"../lib/x.js\";"}},
       "src/a.js imports \"../lib/x.js\", which is no module of src/"},
      {"a page naming an unknown script",
       {{SourceKind::page, "p", "<script src=\"/assets/nothing.js\"></script>"}},
       "pages/p.html names \"/assets/nothing.js\", which is no script of src/ or style sheet of "
       "styles/"},
      {"an import cycle",
       {{SourceKind::script, "a", "import \"./b.js\";"},
        {SourceKind::script, "b", "import \"./a.js\";"}},
       "import cycle: a.js -> b.js -> a.js"},
  };
  for (const auto& c : cases) {
    auto tree = pack(c.sources);
    ASSERT_FALSE(tree) << c.what;
    EXPECT_EQ(tree.error().display(), c.message) << c.what;
  }
}

TEST(Pack, AMissingTreeGivesAnEmptyTableAndAStrayFileIsRefused) {
  auto root = std::filesystem::temp_directory_path() / ("quarn-pack-" + std::to_string(::getpid()));
  // A failed ASSERT returns before the cleanup at the end, so a leftover folder is cleared first.
  std::filesystem::remove_all(root);
  auto missing = read_sources(root / "ui");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
  auto packed = pack(*missing);
  ASSERT_TRUE(packed);
  EXPECT_TRUE(packed->files.empty());
  // With no files, no arrays are generated, so both members are returned as empty braces.
  EXPECT_NE(generate_cpp(*packed, "quarn::shell", "ui_assets").find("return {{}, {}};"),
            std::string::npos);

  std::filesystem::create_directories(root / "ui/src");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // read_sources looks at it.
  std::ofstream(root / "ui/src/notes.txt") << "x";
  auto stray = read_sources(root / "ui");
  ASSERT_FALSE(stray);
  EXPECT_NE(stray.error().display().find("only .js files with plain names"), std::string::npos);
  std::filesystem::remove_all(root);
}

TEST(Pack, WritesThePackedTreeUncompressed) {
  auto tree = pack_fixture();
  auto out = std::filesystem::temp_directory_path() / ("quarn-tree-" + std::to_string(::getpid()));
  ASSERT_TRUE(write_tree(tree, out));
  for (const auto& file : tree.files) {
    // The leading slash must go, since joining an absolute path would discard the output folder.
    std::ifstream in(out / file.path.substr(1), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, file.bytes) << file.path;
  }
  std::filesystem::remove_all(out);
}

}  // namespace
}  // namespace quarn::asset_pack
