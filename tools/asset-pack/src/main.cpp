// asset-pack: packs ui/ into the program's asset table.
//
//   asset-pack --ui <dir> --out <file.cpp> --namespace <ns> --function <name> [--tree <dir>]
//
// A missing ui folder gives an empty table, so the build never depends on
// the pages being there. The output file is rewritten only when it changes.

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "quarn/asset_pack/pack.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: asset-pack --ui <dir> --out <file.cpp> --namespace <ns> --function <name> "
               "[--tree <dir>]\n");
  return 2;
}

bool write_if_changed(const std::string& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::ostringstream old;
    old << in.rdbuf();
    if (old.str() == text) return true;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (!key.starts_with("--")) return usage();
    options[key.substr(2)] = argv[i + 1];
  }
  if (argc % 2 == 0 || !options.contains("ui") || !options.contains("out") ||
      !options.contains("namespace") || !options.contains("function")) {
    return usage();
  }
  namespace pack = quarn::asset_pack;
  std::error_code error;
  if (!std::filesystem::is_directory(options["ui"], error)) {
    std::fprintf(stderr, "asset-pack: %s does not exist yet; the asset table is empty\n",
                 options["ui"].c_str());
  }
  auto sources = pack::read_sources(options["ui"]);
  if (!sources) {
    std::fprintf(stderr, "asset-pack: %s\n", sources.error().display().c_str());
    return 1;
  }
  auto tree = pack::pack(*sources);
  if (!tree) {
    std::fprintf(stderr, "asset-pack: %s\n", tree.error().display().c_str());
    return 1;
  }
  if (!write_if_changed(options["out"],
                        pack::generate_cpp(*tree, options["namespace"], options["function"]))) {
    std::fprintf(stderr, "asset-pack: cannot write %s\n", options["out"].c_str());
    return 1;
  }
  if (options.contains("tree")) {
    if (auto written = pack::write_tree(*tree, options["tree"]); !written) {
      std::fprintf(stderr, "asset-pack: %s\n", written.error().display().c_str());
      return 1;
    }
  }
  return 0;
}
